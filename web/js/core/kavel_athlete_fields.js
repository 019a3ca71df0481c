/* KAVEL DORUN · los campos de un atleta tal como viajan (alta y pesaje del celular o de
 * archivo, su cola en la PC): la única lista, con el tipo de cada campo. */
(function (global) {
  "use strict";

  // text: trimmed text; id: an identifier; number: a finite number; flag: true or absent;
  // record: a small plain object (the phone's weigh-in verdict).
  global.KAVEL_ATHLETE_FIELDS = Object.freeze({
    text: Object.freeze(["nombre", "name", "club", "cinturon", "categoriaPrincipal", "subcategoriaAdultos", "sexo", "sex",
      "fechaNacimiento", "birthDate", "peso", "categoryValue", "categoriaLabel", "perfilCategoria", "profileId", "pesajeEstado",
      "comandoAccion", "operation", "participacionEstado", "estadoEvento", "createdAt", "source"]),
    id: Object.freeze(["requestId", "competitorId", "clientInstanceId"]),
    number: Object.freeze(["pesoOficialKg", "weightKg", "alturaCm", "heightCm", "anoEvento", "eventYear", "schemaVersion"]),
    flag: Object.freeze(["compensacion100g"]),
    record: Object.freeze(["validacionPesaje"])
  });
})(window);
