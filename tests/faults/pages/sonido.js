// A programme with sound that tries to play by itself as soon as it is loaded, and again at
// the person's click in its own document; what became of each try is told to the site.
"use strict";
(function () {
  const prefijo = document.currentScript.dataset.de || "marco";
  const informar = (que) => fetch("/_fixtures/informe/" + prefijo + "-" + que, { cache: "no-store" });
  const medio = document.createElement("video");
  medio.src = "/forex/Plimsa/media/tv.webm";
  medio.loop = true;
  medio.style.width = "200px";
  document.body.appendChild(medio);
  const probar = (cuando) => medio.play().then(
      () => informar(cuando + "-suena"), () => informar(cuando + "-retenido"));
  probar("solo");
  document.addEventListener("click", () => probar("clic"));
})();
