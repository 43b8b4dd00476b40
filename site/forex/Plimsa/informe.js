// What a page plays and shows, told to the server that sent it, the way a site measures its
// audience: "/_test/informe?de=NAME&clave=valor...". A server that does not count it answers
// 404, which changes nothing for the page.
"use strict";

function informar(de, datos) {
  const partes = ["de=" + encodeURIComponent(de)];
  for (const [clave, valor] of Object.entries(datos)) {
    partes.push(encodeURIComponent(clave) + "=" + encodeURIComponent(String(valor)));
  }
  fetch("/_test/informe?" + partes.join("&"), { cache: "no-store" }).catch(() => {});
}

// Tells, twice a second, how far a video or audio element has played.
function vigilarMedio(de, medio) {
  const contar = () => informar(de, {
    t: medio.currentTime.toFixed(2),
    rs: medio.readyState,
    pausa: medio.paused ? 1 : 0,
    error: medio.error ? medio.error.code : 0,
  });
  medio.addEventListener("error", contar);
  setInterval(contar, 500);
}

// Tells the viewport's size now and at the load event.
function informarTamano(de) {
  informar(de, { fase: "lectura", w: innerWidth, h: innerHeight });
  addEventListener("load", () => informar(de, { fase: "carga", w: innerWidth, h: innerHeight }));
}
