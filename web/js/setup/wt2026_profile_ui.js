/* KAVEL DORUN · selector de perfil de reglas del armado de pelea
 * (WT 2026 · Mejor de 3, WT 2026 · Acumulativo o personalizado). */
(function () {
  "use strict";

  var BEST = "WT_2026_BEST_OF_THREE";
  var TRAD = "WT_2026_TRADITIONAL";
  var CUSTOM = "CUSTOM";
  var JUDGES_KEY = window.KAVEL_STORAGE_KEYS.requiredJudgesFix24;
  var DEFAULT_PROFILE_KEY = window.KAVEL_STORAGE_KEYS.v15DefaultRulesProfile;
  var TEXT = {
    custom: "PERSONALIZADO · parámetros modificables por el Delegado Técnico",
    pack: " · PACK 01/06/2026",
    judges: function (n) {
      return n + " " + (n === 1 ? "juez" : "jueces");
    },
    passiveOn: "+2 PUNTOS ACTIVO",
    passiveOff: "+2 PUNTOS DESACTIVADO"
  };
  var RULE_KEYS = ["rulesProfileId", "rulePackId", "rulePackEffectiveDate", "rulePackSource", "passiveLast10DoublePoint",
    "sistema", "tiempoRound", "tiempoDescanso", "tiempoMedico", "tiempoMedicoMax", "tiempoGolden", "pointGapActivo",
    "pointGapPuntos", "pointGapSeniorMedalRoundExempt", "gamJeomActivo", "gamJeomMax", "gamJeomMatchMax"];
  var TIME_FIELDS = [["tiempoRound", "lbl-min", "lbl-seg"], ["tiempoDescanso", "lbl-desc-min", "lbl-desc-seg"],
    ["tiempoMedico", "lbl-med-min", "lbl-med-seg"], ["tiempoGolden", "lbl-gold-min", "lbl-gold-seg"]];
  var CUSTOM_FIELDS = ["lbl-min", "lbl-seg", "lbl-desc-min", "lbl-desc-seg", "lbl-med-min", "lbl-med-seg", "lbl-gold-min",
    "lbl-gold-seg", "lbl-gj-max", "lbl-pg-pts", "cfg-gj-act", "cfg-pg-act", "cfg-gj-last10-2pts"];

  function byId(id) {
    return document.getElementById(id);
  }

  function hud() {
    if (!window.CONFIG_HUD || typeof window.CONFIG_HUD !== "object") window.CONFIG_HUD = {};
    return window.CONFIG_HUD;
  }

  function readLocal(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (_) {
      return null;
    }
  }

  function writeLocal(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (_) {
      /* the preference is only a convenience */
    }
  }

  function judgePreference() {
    var stored = readLocal(JUDGES_KEY);
    if (stored === "1" || stored === "2") return Number(stored);
    return Number(hud().mandosActivos) === 1 ? 1 : 2;
  }

  function pad2(n) {
    return typeof window.kavelPad2 === "function" ? window.kavelPad2(n) : (n < 10 ? "0" : "") + n;
  }

  function setValue(id, value) {
    var node = byId(id);
    if (node) node.value = value;
  }

  function setChecked(id, on) {
    var node = byId(id);
    if (node) node.checked = !!on;
  }

  function setActive(groupId, option) {
    var group = byId(groupId);
    if (!group) return;
    Array.prototype.forEach.call(group.querySelectorAll("[data-opcion]"), function (b) {
      b.classList.toggle("activo", b.getAttribute("data-opcion") === option);
    });
  }

  function stateText(rules, judges, withPack) {
    var base = kavelIsTraditional(rules.sistema)
      ? "WT 2026 · Acumulativo · 3×2:00 · PTG 20 · 10 GJ · "
      : "WT 2026 · Mejor de 3 · 3×2:00 · PTG 15 · 5 GJ/round · ";
    return base + TEXT.judges(judges) + (withPack ? TEXT.pack : "");
  }

  function setState(text) {
    var line = byId("wt-profile-state");
    if (line) line.textContent = text;
  }

  function setSelector(id) {
    var select = byId("cfg-rules-profile");
    if (select) select.value = id === BEST || id === TRAD ? id : CUSTOM;
  }

  function save() {
    if (typeof window.kavelSaveConfig === "function") {
      try {
        window.kavelSaveConfig();
      } catch (err) {
        console.warn("[KAVEL DORUN] No se pudo guardar la configuración", err);
      }
    }
  }

  function syncFields(doSave) {
    if (typeof window.kavelSetupSyncConfigDesdeCampos === "function") {
      try {
        window.kavelSetupSyncConfigDesdeCampos(!!doSave);
        return;
      } catch (err) {
        console.warn("[KAVEL DORUN] No se pudieron copiar los campos", err);
      }
    }
    if (doSave) save();
  }

  var applying = false;

  function kavelMarkRulesCustom() {
    if (applying) return;
    hud().rulesProfileId = CUSTOM;
    setSelector(CUSTOM);
    setState(TEXT.custom);
  }

  function kavelApplyWt2026RulesProfile(id, options) {
    var opts = options || {};
    var doSave = opts.save !== false;
    if (id !== BEST && id !== TRAD) {
      kavelMarkRulesCustom();
      if (doSave) save();
      return hud();
    }
    if (typeof window.kavelBuildRulesFromRuleset !== "function") return hud();
    var rules = window.kavelBuildRulesFromRuleset(id);
    rules.tiempoMedicoMax = 120;
    rules.pointGapSeniorMedalRoundExempt = true;
    var c = hud();
    RULE_KEYS.forEach(function (k) {
      c[k] = rules[k];
    });
    c.gamjeomMax = rules.gamJeomMax;
    c.gamjeomMatchMax = rules.gamJeomMatchMax;
    c.gamjeomLimiteActivo = rules.gamJeomActivo;
    c.pointGapPts = rules.pointGapPuntos;
    var judges = judgePreference();
    c.mandosActivos = judges;
    c.coincidenciasRequeridas = judges;

    applying = true;
    try {
      TIME_FIELDS.forEach(function (f) {
        var t = Number(rules[f[0]]) || 0;
        setValue(f[1], pad2(Math.floor(t / 60)));
        setValue(f[2], pad2(t % 60));
      });
      setValue("lbl-gj-max", String(rules.gamJeomMax));
      setValue("lbl-pg-pts", String(rules.pointGapPuntos));
      setChecked("cfg-gj-act", rules.gamJeomActivo);
      setChecked("cfg-pg-act", rules.pointGapActivo);
      setChecked("cfg-gj-last10-2pts", rules.passiveLast10DoublePoint);
      var passive = byId("cfg-gj-last10-state");
      if (passive) passive.textContent = rules.passiveLast10DoublePoint ? TEXT.passiveOn : TEXT.passiveOff;
      setActive("grupo-sistema", rules.sistema);
      setActive("grupo-jueces", judges === 1 ? "1_1" : "2_2");
      setSelector(id);
      setState(stateText(rules, judges, true));
      syncFields(doSave);
    } finally {
      applying = false;
    }
    return c;
  }

  // Runs after the set-up screen's system and judge buttons: the profile follows them.
  function afterOptionChoice(group, option) {
    var isSystem = group === "sistema" || group === "grupo-sistema";
    if (isSystem) {
      kavelApplyWt2026RulesProfile(kavelIsTraditional(option) ? TRAD : BEST, { save: true });
    } else {
      var n = option === "2_2" ? 2 : 1;
      writeLocal(JUDGES_KEY, String(n));
      var c = hud();
      if (c.rulesProfileId !== CUSTOM) {
        setState(stateText(c, n, false));
        save();
      }
    }
  }

  function watchEdits() {
    CUSTOM_FIELDS.forEach(function (id) {
      var node = byId(id);
      if (!node) return;
      node.addEventListener("change", kavelMarkRulesCustom);
      if (node.type !== "checkbox") node.addEventListener("input", kavelMarkRulesCustom);
    });
    document.addEventListener("click", function (ev) {
      var target = ev.target && ev.target.closest ? ev.target.closest("[data-hud-tipo]") : null;
      if (target) kavelMarkRulesCustom();
    });
    var select = byId("cfg-rules-profile");
    if (select) {
      select.addEventListener("change", function () {
        kavelApplyWt2026RulesProfile(select.value, { save: true });
      });
    }
  }

  function start() {
    var c = hud();
    var judges = judgePreference();
    c.mandosActivos = judges;
    c.coincidenciasRequeridas = judges;
    var id = c.rulesProfileId || readLocal(DEFAULT_PROFILE_KEY) || BEST;
    if (id !== BEST && id !== TRAD) id = CUSTOM;
    setSelector(id);
    if (id === CUSTOM) {
      setState(TEXT.custom);
      c.rulesProfileId = CUSTOM;
    } else {
      kavelApplyWt2026RulesProfile(id, { save: false });
    }
    window.kavelOnHudOption = afterOptionChoice;
    watchEdits();
  }

  window.kavelApplyWt2026RulesProfile = kavelApplyWt2026RulesProfile;
  window.kavelMarkRulesCustom = kavelMarkRulesCustom;

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
