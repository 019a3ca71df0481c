/* KAVEL DORUN · capa UX de la pantalla de combate: chips de jueces y TV en
 * la barra superior, según el modo de control y la disponibilidad. */
(function (global) {
  "use strict";

  var doc = global.document;
  var TEXT = {
    manual: "MODO OPERADOR · PC",
    noJudges: "0 JUECES · CONTROL PC",
    keyboard: "TECLADO / MOUSE · EN COMBATE",
    paused: "RELOJ EN PAUSA · ESPACIO PARA CONTINUAR",
    oneConfigured: "1 JUEZ CONFIGURADO",
    oneActive: "1 JUEZ ACTIVO · TEMPORAL",
    tvOn: "TV ABIERTA",
    tvOff: "TV CERRADA"
  };

  function clockRunning(ux) {
    if (typeof global.corriendo === "boolean") return global.corriendo;
    return !!(ux.view.match && ux.view.match.running === true);
  }

  // The chips to show, as [state, text], first case that applies.
  function combatChips(ux) {
    var tv = ux.view.tvOpen ? ["ok", TEXT.tvOn] : ["warn", TEXT.tvOff];
    var R = global.KavelJudgeRules;
    if (R && R.manualMode()) return [["ok", TEXT.manual], tv];
    var required = ux.requiredJudges();
    var anyAvailable = ux.isJudgeAvailable(0) || (required === 2 && ux.isJudgeAvailable(1));
    if ((ux.view.operatorFallback || ux.view.effectiveRequired === 0) && !anyAvailable) {
      var running = clockRunning(ux);
      return [[running ? "ok" : "warn", TEXT.noJudges], running ? ["ok", TEXT.keyboard] : ["warn", TEXT.paused], tv];
    }
    var s1 = ux.judgeStatus(0);
    var out = [[s1.state, s1.text]];
    if (required === 1) {
      out.push(["ok", TEXT.oneConfigured]);
    } else {
      var s2 = ux.judgeStatus(1);
      out.push([s2.state, s2.text]);
    }
    if (ux.effectiveJudgeCount() < required) out.push(["warn", TEXT.oneActive]);
    out.push(tv);
    return out;
  }

  function draw(ux) {
    var group = doc.getElementById("kavel-v15-combat-chips");
    if (!group) return;
    var chips = combatChips(ux);
    while (group.children.length > chips.length) group.removeChild(group.lastChild);
    while (group.children.length < chips.length) group.appendChild(ux.chip("", ""));
    chips.forEach(function (c, i) { ux.setChip(group.children[i], c[0], c[1]); });
  }

  var parts = global.KavelV15Parts = global.KavelV15Parts || [];
  parts.push(function (ux) {
    if (ux.page !== "combate.html") return;
    var bar = doc.querySelector(".kavel-topbar");
    if (!bar || doc.getElementById("kavel-v15-combat-chips")) return;
    var group = ux.el("div", "kavel-v15-combat-chips");
    group.id = "kavel-v15-combat-chips";
    var anchor = doc.getElementById("kavel-classic-tv");
    bar.insertBefore(group, anchor ? anchor.nextSibling : bar.firstChild);
    ux.onRedraw(draw);
    ux.combatChips = function () { return combatChips(ux); };
  });
})(window);
