# The trading day's soak: the proportional set size of the program's process tree and of the
# floor's, side by side in time, from the soak's file of readings (seconds, then each side's
# Pss in kilobytes, its own part and its processor time; a line of names first).
#   gnuplot -e "datos='jornada.csv'; salida='jornada.svg'" jornada.gp
set terminal svg size 720,420 dynamic font "DejaVu Sans,12" background "white"
set output salida
set datafile separator ","
set title "Jornada: memoria de cada lado"
set xlabel "minutos"
set ylabel "Pss (MiB)"
set grid
set key bottom right
plot datos every ::1 using ($1/60):($2/1024) with lines lw 2 lc rgb "#1f5fa8" title "Orvando", \
     datos every ::1 using ($1/60):($5/1024) with lines lw 2 lc rgb "#b8402e" \
       title "Referencia (mismos ajustes)"
