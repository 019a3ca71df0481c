/* KAVEL DORUN · datos de reglas de las páginas: técnicas, reglamentos WT 2026,
 * reglas por defecto de la pelea, países y normalización de un registro de reglas. */
(function () {
  "use strict";

  var RULE_PACK_ID = "WT-KYORUGI-2026-06-01";
  var RULE_PACK_DATE = "2026-06-01";
  var RULE_PACK_SOURCE = "World Taekwondo Competition Rules & Interpretation";
  var BEST_OF_THREE = "WT_2026_BEST_OF_THREE";
  var TRADITIONAL = "WT_2026_TRADITIONAL";

  // The five techniques, the one list of their names and labels. `labels` holds the texts
  // of one place that differ from `label`: the judges' vote boxes (vote), the phone pad (pad).
  var KAVEL_TECHNIQUES = {
    punio: { label: "PUÑO", points: 1, icon: "icon-punio" },
    peto: { label: "PETO", points: 2, icon: "icon-peto" },
    casco: { label: "CABEZA", points: 3, icon: "icon-casco", labels: { vote: "CASCO" } },
    petogiro: { label: "PETO GIRO", points: 4, icon: "icon-petogiro", labels: { vote: "GIRO PETO", pad: "P. GIRO" } },
    cascogiro: { label: "CABEZA GIRO", points: 6, icon: "icon-cascogiro", labels: { vote: "GIRO CASCO" } }
  };

  function ruleset(label, sistema, goldenRound, pointGap, gamjeomLimit) {
    return {
      label: label,
      rulePackId: RULE_PACK_ID,
      effectiveDate: RULE_PACK_DATE,
      source: RULE_PACK_SOURCE,
      passiveLast10DoublePoint: true,
      sistema: sistema,
      rounds: 3,
      roundSeconds: 120,
      restSeconds: 60,
      medicalSeconds: 60,
      goldenSeconds: 60,
      goldenRound: goldenRound,
      pointGap: pointGap,
      pointGapActive: true,
      gamjeomLimit: gamjeomLimit,
      gamjeomMatchLimit: 10,
      gamjeomLimitActive: true,
      judges: "2_2"
    };
  }

  var KAVEL_RULESETS = {};
  KAVEL_RULESETS[BEST_OF_THREE] = ruleset("WT 2026 - Mejor de 3", "best3", false, 15, 5);
  KAVEL_RULESETS[TRADITIONAL] = ruleset("WT 2026 - Acumulativo", "tradicional", true, 20, 10);

  var KAVEL_DEFAULT_MATCH_RULES = {
    rulesProfileId: BEST_OF_THREE,
    rulePackId: RULE_PACK_ID,
    rulePackEffectiveDate: RULE_PACK_DATE,
    rulePackSource: RULE_PACK_SOURCE,
    passiveLast10DoublePoint: true,
    sistema: "best3",
    jueces: "2_2",
    tiempoRound: 120,
    tiempoDescanso: 60,
    tiempoMedico: 60,
    tiempoMedicoMax: 120,
    tiempoGolden: 60,
    pointGapActivo: true,
    pointGapPuntos: 15,
    pointGapSeniorMedalRoundExempt: true,
    gamJeomActivo: true,
    gamJeomMax: 5,
    gamJeomMatchMax: 10,
    paisRojo: "ar",
    paisAzul: "br",
    categoria: "SENIOR M -54 Kg",
    ageDivision: "open",
    competitionStage: "preliminary",
    cinturon: "Negro (Danes)"
  };

  // Five fixed countries, then the whole catalogue over them.
  var KAVEL_COUNTRIES = {
    ar: { label: "ARG", name: "Argentina", flag: "banderas/ar.png", emoji: "🇦🇷" },
    br: { label: "BRA", name: "Brasil", flag: "banderas/br.png", emoji: "🇧🇷" },
    cl: { label: "CHI", name: "Chile", flag: "banderas/cl.png", emoji: "🇨🇱" },
    us: { label: "USA", name: "Estados Unidos", flag: "banderas/us.png", emoji: "🇺🇸" },
    kr: { label: "KOR", name: "Corea del Sur", flag: "banderas/kr.png", emoji: "🇰🇷" }
  };
  (window.KAVEL_COUNTRY_CATALOG || []).forEach(function (entry) {
    var current = KAVEL_COUNTRIES[entry.code] || {};
    current.label = entry.label;
    current.name = entry.name;
    current.flag = entry.flag;
    KAVEL_COUNTRIES[entry.code] = current;
  });

  function copy(obj) {
    return JSON.parse(JSON.stringify(obj));
  }

  function own(obj, key) {
    return obj !== null && typeof obj === "object" && Object.prototype.hasOwnProperty.call(obj, key);
  }

  // A finite number from a number or a numeric text; else null.
  function num(value) {
    if (typeof value === "number") return isFinite(value) ? value : null;
    if (typeof value === "string" && value.trim() !== "") {
      var n = Number(value);
      return isFinite(n) ? n : null;
    }
    return null;
  }

  function firstNumber(record, keys) {
    for (var i = 0; i < keys.length; i++) {
      if (!own(record, keys[i])) continue;
      var n = num(record[keys[i]]);
      if (n !== null) return n;
    }
    return null;
  }

  function firstText(record, keys) {
    for (var i = 0; i < keys.length; i++) {
      var v = own(record, keys[i]) ? record[keys[i]] : null;
      if (typeof v === "string" && v.trim() !== "") return v.trim();
    }
    return null;
  }

  function isFalse(v) {
    return v === false || v === "false";
  }

  function clamp(n, min, max) {
    return Math.min(max, Math.max(min, n));
  }

  // Seconds from the Spanish key, else the English one; 0 or not a number: the default.
  function seconds(record, spanish, english, min, max, fallback) {
    var n = firstNumber(record, [spanish, english]);
    if (n === null || n === 0) return fallback;
    return clamp(n, min, max);
  }

  function carries(record, keys) {
    return keys.some(function (k) {
      return own(record, k) && num(record[k]) !== null;
    });
  }

  // What the category registry infers from a category text; null without the
  // registry on the page or without a text.
  function fromCategory(helper, categoria) {
    var registry = window.KavelWT2026;
    if (typeof categoria !== "string" || categoria.trim() === "") return null;
    if (!registry || typeof registry[helper] !== "function") return null;
    try { return registry[helper](categoria) || null; } catch (e) { return null; }
  }

  function kavelNormalizeMatchRules(record) {
    var src = record !== null && typeof record === "object" && !Array.isArray(record) ? record : {};
    var out = copy(KAVEL_DEFAULT_MATCH_RULES);
    Object.keys(src).forEach(function (k) {
      out[k] = src[k];
    });

    var sistema = kavelNormalizeSistema(out.sistema);
    out.sistema = sistema;

    var mandos = num(src.mandosActivos);
    if (mandos === null) mandos = String(out.jueces === undefined || out.jueces === null ? "" : out.jueces).charAt(0) === "2" ? 2 : 1;
    mandos = clamp(Math.round(mandos), 1, 2);
    var coincidencias = num(src.coincidenciasRequeridas);
    if (coincidencias === null) coincidencias = mandos;
    out.mandosActivos = mandos;
    out.coincidenciasRequeridas = clamp(Math.round(coincidencias), 1, mandos);

    out.tiempoRound = seconds(src, "tiempoRound", "roundSeconds", 10, 600, 120);
    out.tiempoDescanso = seconds(src, "tiempoDescanso", "restSeconds", 0, 600, 60);
    out.tiempoMedico = seconds(src, "tiempoMedico", "medicalSeconds", 10, 120, 60);
    out.tiempoMedicoMax = seconds(src, "tiempoMedicoMax", "medicalMaxSeconds", 60, 120, 120);
    out.tiempoGolden = seconds(src, "tiempoGolden", "goldenSeconds", 10, 600, 60);

    var profile = firstText(src, ["rulesProfileId", "rules_profile_id"]);
    if (!profile) {
      var custom =
        (carries(src, ["tiempoRound", "roundSeconds"]) && out.tiempoRound !== 120) ||
        (carries(src, ["tiempoDescanso", "restSeconds"]) && out.tiempoDescanso !== 60) ||
        (carries(src, ["tiempoMedico", "medicalSeconds"]) && out.tiempoMedico !== 60) ||
        mandos !== 2;
      profile = custom ? "CUSTOM" : kavelIsTraditional(sistema) ? TRADITIONAL : BEST_OF_THREE;
    }
    out.rulesProfileId = profile;

    out.rulePackId = firstText(src, ["rulePackId"]) || RULE_PACK_ID;
    out.rulePackEffectiveDate = firstText(src, ["rulePackEffectiveDate"]) || RULE_PACK_DATE;
    out.rulePackSource = firstText(src, ["rulePackSource"]) || RULE_PACK_SOURCE;
    out.passiveLast10DoublePoint = src.passiveLast10DoublePoint !== false;

    out.pointGapActivo = out.pointGapActivo === true || out.pointGapActivo === "true" || out.pointGapActive === true;
    var gap = firstNumber(src, ["pointGapPts", "pointGapPuntos", "pointGap"]);
    gap = gap === null ? (kavelIsTraditional(sistema) ? 20 : 15) : Math.max(1, gap);
    out.pointGapPts = gap;
    out.pointGapPuntos = gap;

    out.pointGapSeniorMedalRoundExempt = src.pointGapSeniorMedalRoundExempt !== false;
    // Without its own division or stage, a record takes what its category implies.
    var age = firstText(src, ["ageDivision", "divisionEdad"]) || fromCategory("inferAgeDivision", src.categoria);
    var stage = firstText(src, ["competitionStage", "etapaCompetencia"]) || fromCategory("inferCompetitionStage", src.categoria);
    out.ageDivision = (age || KAVEL_DEFAULT_MATCH_RULES.ageDivision).toLowerCase();
    out.competitionStage = (stage || KAVEL_DEFAULT_MATCH_RULES.competitionStage).toLowerCase();

    var gjActive = !(isFalse(src.gamjeomLimiteActivo) || isFalse(src.gamJeomActivo));
    out.gamjeomLimiteActivo = gjActive;
    out.gamJeomActivo = gjActive;
    var gj = firstNumber(src, ["gamjeomMax", "gamJeomMax", "gamjeomLimit"]);
    gj = gj === null ? (kavelIsTraditional(sistema) ? 10 : 5) : Math.max(1, gj);
    out.gamjeomMax = gj;
    out.gamJeomMax = gj;
    var gjMatch = firstNumber(src, ["gamjeomMatchMax", "gamJeomMatchMax", "gamjeomMatchLimit"]);
    gjMatch = gjMatch === null ? 10 : Math.max(1, gjMatch);
    out.gamjeomMatchMax = gjMatch;
    out.gamJeomMatchMax = gjMatch;
    return out;
  }

  function kavelGetRuleset(id) {
    return own(KAVEL_RULESETS, id) ? KAVEL_RULESETS[id] : null;
  }

  function kavelBuildRulesFromRuleset(id) {
    var rules = copy(KAVEL_DEFAULT_MATCH_RULES);
    var rs = kavelGetRuleset(id);
    if (!rs) return rules;
    rules.rulesProfileId = id;
    rules.rulePackId = rs.rulePackId;
    rules.rulePackEffectiveDate = rs.effectiveDate;
    rules.rulePackSource = rs.source;
    rules.passiveLast10DoublePoint = rs.passiveLast10DoublePoint;
    rules.sistema = rs.sistema;
    rules.jueces = rs.judges;
    rules.tiempoRound = rs.roundSeconds;
    rules.tiempoDescanso = rs.restSeconds;
    rules.tiempoMedico = rs.medicalSeconds;
    rules.tiempoMedicoMax = 120;
    rules.tiempoGolden = rs.goldenSeconds;
    rules.pointGapActivo = rs.pointGapActive;
    rules.pointGapPuntos = rs.pointGap;
    rules.gamJeomActivo = rs.gamjeomLimitActive;
    rules.gamJeomMax = rs.gamjeomLimit;
    rules.gamJeomMatchMax = rs.gamjeomMatchLimit || 10;
    return rules;
  }

  function normCode(code) {
    return code === null || code === undefined ? "" : String(code).trim().toLowerCase();
  }

  function kavelGetCountry(code) {
    var c = normCode(code);
    return c && own(KAVEL_COUNTRIES, c) ? KAVEL_COUNTRIES[c] : null;
  }

  function kavelGetCountryFlag(code) {
    var c = normCode(code);
    if (!c) return "";
    var country = kavelGetCountry(c);
    return country && country.flag ? country.flag : "banderas/" + c + ".png";
  }

  window.KAVEL_TECHNIQUES = KAVEL_TECHNIQUES;
  window.KAVEL_RULESETS = KAVEL_RULESETS;
  window.KAVEL_DEFAULT_MATCH_RULES = KAVEL_DEFAULT_MATCH_RULES;
  window.KAVEL_COUNTRIES = KAVEL_COUNTRIES;
  window.kavelGetTechnique = function (key) {
    return own(KAVEL_TECHNIQUES, key) ? KAVEL_TECHNIQUES[key] : null;
  };
  window.kavelGetTechniquePoints = function (key, fallback) {
    var t = window.kavelGetTechnique(key);
    return t ? t.points : fallback === undefined ? 0 : fallback;
  };
  // The technique names, in the table's order.
  window.kavelTechniqueKeys = function () { return Object.keys(KAVEL_TECHNIQUES); };
  // A technique's label for one place (labels[use]), else its label; null for no technique.
  window.kavelTechniqueLabel = function (key, use) {
    var t = window.kavelGetTechnique(key);
    if (!t) return null;
    return use && t.labels && own(t.labels, use) ? t.labels[use] : t.label;
  };
  // The technique a point count stands for (a correction of -N names it), or null.
  window.kavelTechniqueOfPoints = function (points) {
    var n = Number(points);
    for (var key in KAVEL_TECHNIQUES) if (own(KAVEL_TECHNIQUES, key) && KAVEL_TECHNIQUES[key].points === n) return key;
    return null;
  };
  // The technique of a score change: the one it names, else for a -N correction the
  // technique worth N, else null.
  window.kavelTechniqueOfScore = function (points, technique) {
    if (technique) return technique;
    var n = Number(points) || 0;
    return n < 0 ? window.kavelTechniqueOfPoints(-n) : null;
  };
  window.kavelGetRuleset = kavelGetRuleset;
  window.kavelBuildRulesFromRuleset = kavelBuildRulesFromRuleset;
  window.kavelGetCountry = kavelGetCountry;
  window.kavelGetCountryFlag = kavelGetCountryFlag;
  window.kavelNormalizeMatchRules = kavelNormalizeMatchRules;
  window.kavelRulesPointGapReached = function (rules, red, blue) {
    var r = kavelNormalizeMatchRules(rules);
    var diff = Math.abs((Number(red) || 0) - (Number(blue) || 0));
    return r.pointGapActivo === true && diff >= r.pointGapPts;
  };
  window.kavelRulesGamjeomLimitReached = function (rules, count) {
    var r = kavelNormalizeMatchRules(rules);
    return r.gamjeomLimiteActivo === true && (Number(count) || 0) >= r.gamjeomMax;
  };
})();
