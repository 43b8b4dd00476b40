# The start-up series of the program and of the same-settings reference, from the driver's data
# file (run, program's milliseconds, reference's, a tab between): each run a point, and a box
# from the first to the third quartile with the median.
#   gnuplot -e "datos='arranque.tsv'; salida='arranque.svg'" arranque.gp
set terminal svg size 640,420 dynamic font "DejaVu Sans,12" background "white"
set output salida
set datafile separator "\t"
set title "Arranque hasta la ventana principal completa"
set ylabel "ms"
set xtics ("Orvando" 1, "Referencia (mismos ajustes)" 2)
set xrange [0.4:2.6]
set grid ytics
set key off
set style fill transparent solid 0.25 border
set style boxplot nooutliers
set boxwidth 0.35
set jitter spread 0.6
plot datos using (1):2 with boxplot lc rgb "#1f5fa8", \
     datos using (2):3 with boxplot lc rgb "#b8402e", \
     datos using (1):2 with points pt 7 ps 0.6 lc rgb "#1f5fa8", \
     datos using (2):3 with points pt 7 ps 0.6 lc rgb "#b8402e"
