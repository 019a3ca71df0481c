/* KAVEL DORUN · registro de categorías WT 2026: divisiones de peso y altura por
 * perfil, elegibilidad por edad, validación de atletas y llenado de selectores. */
(function () {
  "use strict";

  var TEXT = {
    unknownProfile: "Perfil de categoría no reconocido.",
    badBirthDate: "Fecha de nacimiento inválida.",
    wrongProfile: "La categoría de inscripción no corresponde al perfil seleccionado.",
    chooseSex: "Seleccioná división masculina o femenina.",
    needWeight: "Ingresá el peso oficial del atleta.",
    needBirthDate: "Ingresá la fecha de nacimiento.",
    wrongSex: "La categoría de inscripción no corresponde al sexo seleccionado.",
    mustWeighMore: function (kg) {
      return "Debe pesar más de " + kg.toFixed(1) + " kg.";
    },
    mustNotExceed: function (kg) {
      return "No puede exceder " + kg.toFixed(1) + " kg.";
    },
    needHeight: "La categoría Cadete por altura requiere altura oficial.",
    heightAbove: function (cm) {
      return "La altura debe ser mayor a " + cm + " cm.";
    },
    heightNotAbove: function (cm) {
      return "La altura no puede exceder " + cm + " cm.";
    },
    weightForHeight: function (min, max) {
      return "Para esa altura el peso permitido es " + min + "-" + max + " kg.";
    },
    ageMismatch: function (age, year) {
      return "Edad reglamentaria incompatible: " + age + " años en " + year + ".";
    },
    youthBulletin: "La edad de Olímpico Juvenil depende del esquema/decisión del evento; verificar boletín oficial.",
    allOption: "TODOS / LIBRE",
    legacySuffix: " · LEGADO/PERSONALIZADO",
    pending: "⏳ PENDIENTE DE PESAJE · La categoría de inscripción queda fija hasta que el organizador la cambie.",
    fitFor: "✓ APTO PARA ",
    fitFallback: "LA CATEGORÍA INSCRIPTA",
    notFit: "✕ NO APTO · ",
    notFitFallback: "Revisar datos del pesaje"
  };

  var LOCAL = "LOCAL_CUSTOM";
  // The older revision kept in the offline weigh-in form: no limits on the local
  // divisions, age from the year digits alone, no date or profile checks.
  var OLDER = window.KAVEL_WT2026_REVISION === "older";

  // Weight profiles: id, label, age division, label prefix, men's and women's upper limits.
  var WEIGHT_PROFILES = [
    ["WT_SENIOR_8", "WT 2026 · Adultos · Senior · 8 divisiones", "senior", "SENIOR",
      [54, 58, 63, 68, 74, 80, 87], [46, 49, 53, 57, 62, 67, 73]],
    ["WT_SENIOR_6", "WT 2026 · Adultos · Senior · 6 divisiones", "senior", "SENIOR 6",
      [54, 60, 67, 74, 82], [46, 51, 57, 63, 70]],
    ["WT_OLYMPIC_SENIOR_4", "WT 2026 · Adultos · Senior Olímpico · 4 divisiones", "senior", "OLÍMPICO SENIOR",
      [58, 68, 80], [49, 57, 67]],
    ["WT_JUNIOR_10", "WT 2026 · Juvenil (WT Junior) · 10 divisiones", "junior", "JUNIOR",
      [45, 48, 51, 55, 59, 63, 68, 73, 78], [42, 44, 46, 49, 52, 55, 59, 63, 68]],
    ["WT_OLYMPIC_YOUTH_5", "WT 2026 · Olímpico Juvenil · 5 divisiones", "olympic_youth", "OLÍMPICO JUVENIL",
      [48, 55, 63, 73], [44, 49, 55, 63]],
    ["WT_CADET_10", "WT 2026 · Cadete · 10 divisiones", "cadet", "CADETE",
      [33, 37, 41, 45, 49, 53, 57, 61, 65], [29, 33, 37, 41, 44, 47, 51, 55, 59]]
  ];

  // Cadet by height: [height over, height up to, weight from, weight to] per band.
  var HEIGHT_BANDS = {
    M: [[null, 148, 33, 45], [148, 152, 35, 48], [152, 156, 37, 51], [156, 160, 39, 53], [160, 164, 41, 56],
      [164, 168, 43, 59], [168, 172, 45, 61], [172, 176, 47, 64], [176, 180, 49, 67], [180, null, 52, 80]],
    F: [[null, 144, 32, 43], [144, 148, 33, 45], [148, 152, 35, 48], [152, 156, 37, 51], [156, 160, 39, 53],
      [160, 164, 41, 56], [164, 168, 43, 59], [168, 172, 45, 61], [172, 176, 47, 64], [176, null, 50, 75]]
  };

  var LOCAL_DIVISIONS = [
    ["I25", null, 25, "LOCAL INFANTIL Hasta 25 Kg", "LOCAL INFANTIL Hasta 25 Kg"],
    ["I35", 25, 35, "LOCAL INFANTIL 25-35 Kg", "LOCAL INFANTIL Hasta 35 Kg"],
    ["I45", 35, 45, "LOCAL INFANTIL 35-45 Kg", "LOCAL INFANTIL Hasta 45 Kg"],
    ["I55", 45, 55, "LOCAL INFANTIL 45-55 Kg", "LOCAL INFANTIL Hasta 55 Kg"],
    ["I55P", 55, null, "LOCAL INFANTIL +55 Kg", "LOCAL INFANTIL Más de 55 Kg"]
  ];

  var PROFILE_ORDER = ["WT_SENIOR_8", "WT_SENIOR_6", "WT_OLYMPIC_SENIOR_4", "WT_JUNIOR_10", "WT_OLYMPIC_YOUTH_5",
    "WT_CADET_10", "WT_CADET_HEIGHT", LOCAL];

  var TEAM_LIMITS = {
    senior: { pairMale: 160, pairFemale: 135, teamMale4: 300, teamMale3: 240, teamFemale4: 260, teamFemale3: 200, mixedFemale2: 135, mixedMale2: 160 },
    junior: { pairMale: 150, pairFemale: 125, teamMale4: 280, teamMale3: 225, teamFemale4: 240, teamFemale3: 185, mixedFemale2: 125, mixedMale2: 150 }
  };

  function weightDivisions(id, ageDivision, prefix, sex, limits) {
    var out = [];
    var prev = null;
    limits.forEach(function (max) {
      var label = prev === null ? prefix + " " + sex + " -" + max + " Kg" : prefix + " " + sex + " " + prev + "-" + max + " Kg";
      out.push({ profileId: id, ageDivision: ageDivision, sex: sex, code: sex + max, label: label, value: label,
        minExclusive: prev, maxInclusive: max, official: true });
      prev = max;
    });
    var open = prefix + " " + sex + " +" + prev + " Kg";
    out.push({ profileId: id, ageDivision: ageDivision, sex: sex, code: sex + prev + "P", label: open, value: open,
      minExclusive: prev, maxInclusive: null, official: true });
    return out;
  }

  function heightDivisions() {
    var out = [];
    ["M", "F"].forEach(function (sex) {
      var bands = HEIGHT_BANDS[sex];
      bands.forEach(function (b, i) {
        var hLabel = i === 0 ? "≤" + b[1] + " cm" : i === bands.length - 1 ? ">" + b[0] + " cm" : ">" + b[0] + " a " + b[1] + " cm";
        var label = "CADETE ALTURA " + sex + " " + hLabel + " · " + b[2] + "-" + b[3] + " Kg";
        out.push({ profileId: "WT_CADET_HEIGHT", ageDivision: "cadet", sex: sex, code: sex + "H" + (i + 1), label: label, value: label,
          minExclusive: null, maxInclusive: null, byHeight: true, heightMinExclusive: b[0], heightMaxInclusive: b[1],
          weightMinInclusive: b[2], weightMaxInclusive: b[3], official: true });
      });
    });
    return out;
  }

  var profiles = WEIGHT_PROFILES.map(function (p) {
    return { id: p[0], label: p[1], ageDivision: p[2], official: true,
      divisions: weightDivisions(p[0], p[2], p[3], "M", p[4]).concat(weightDivisions(p[0], p[2], p[3], "F", p[5])) };
  });
  profiles[4].requiresEventBulletinAge = true;
  profiles.push({ id: "WT_CADET_HEIGHT", label: "WT 2026 · Cadete por altura", ageDivision: "cadet", official: true, divisions: heightDivisions() });
  profiles.push({ id: LOCAL, label: "LOCAL / PERSONALIZADO", ageDivision: "open", official: false,
    divisions: LOCAL_DIVISIONS.map(function (d) {
      return { profileId: LOCAL, ageDivision: "open", sex: "X", code: d[0], label: d[3], value: d[4],
        minExclusive: OLDER ? null : d[1], maxInclusive: OLDER ? null : d[2], official: false };
    }) });

  var byId = {};
  profiles.forEach(function (p) {
    byId[p.id] = p;
  });

  function getProfile(id) {
    return typeof id === "string" && Object.prototype.hasOwnProperty.call(byId, id) ? byId[id] : null;
  }

  // Old labels that showed only the upper limit → current range labels.
  var LEGACY_LABELS = {};
  ["WT_JUNIOR_10", "WT_CADET_10", "WT_SENIOR_8"].forEach(function (id) {
    var m = id === "WT_JUNIOR_10" ? "JUNIOR" : id === "WT_CADET_10" ? "CADETE" : "SENIOR";
    byId[id].divisions.forEach(function (d) {
      if (d.minExclusive === null || d.maxInclusive === null) return;
      LEGACY_LABELS[m + " " + d.sex + " -" + d.maxInclusive + " Kg"] = d.label;
    });
  });
  var LEGACY_PREFIXES = [["JUVENIL ", "JUNIOR "], ["ADULTO ", "SENIOR "], ["INFANTIL ", "LOCAL INFANTIL "]];

  function roundScaleKg(v) {
    return Math.round((Number(v) + Number.EPSILON) * 10) / 10;
  }

  function toNumber(v) {
    if (v === null || v === undefined || v === "") return NaN;
    var n = typeof v === "number" ? v : Number(String(v).trim().replace(",", "."));
    return isFinite(n) ? n : NaN;
  }

  function currentYear() {
    return new Date().getFullYear();
  }

  // Age reached in the event year, or null for an unusable birth date.
  function ageInEventYear(birthDate, eventYear) {
    var year = eventYear === undefined || eventYear === null || eventYear === "" ? currentYear() : Number(eventYear);
    if (!isFinite(year) || Math.floor(year) !== year) return null;
    if (OLDER) {
      var digits = Number(String(birthDate || "").slice(0, 4));
      return isFinite(digits) && String(birthDate || "").length >= 4 ? year - digits : null;
    }
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof birthDate === "string" ? birthDate.trim() : "");
    if (!m) return null;
    var y = Number(m[1]);
    var mo = Number(m[2]);
    var d = Number(m[3]);
    var t = Date.UTC(y, mo - 1, d);
    var date = new Date(t);
    if (date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d) return null;
    var now = new Date(Date.now());
    var today = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
    if (t > today) return null;
    if (y < 1900 || y > year) return null;
    return year - y;
  }

  function eligibleAgeDivisions(age) {
    var a = toNumber(age);
    var out = [];
    if (isNaN(a)) return out;
    if (a >= 12 && a <= 14) out.push("cadet");
    if (a >= 15 && a <= 17) out.push("junior");
    if (a >= 17) out.push("senior");
    return out;
  }

  function fits(div, sex, weight, height) {
    if (div.sex !== "X" && div.sex !== sex) return false;
    var w = roundScaleKg(weight);
    if (isNaN(toNumber(weight))) return false;
    if (div.byHeight) {
      var h = toNumber(height);
      if (isNaN(h)) return false;
      if (div.heightMinExclusive !== null && !(h > div.heightMinExclusive)) return false;
      if (div.heightMaxInclusive !== null && !(h <= div.heightMaxInclusive)) return false;
      return w >= div.weightMinInclusive && w <= div.weightMaxInclusive;
    }
    if (div.minExclusive !== null && !(w > div.minExclusive)) return false;
    if (div.maxInclusive !== null && !(w <= div.maxInclusive)) return false;
    return true;
  }

  function classify(profileId, sex, weight, height) {
    var p = getProfile(profileId);
    if (!p) return null;
    var s = typeof sex === "string" ? sex.trim().toUpperCase() : "";
    for (var i = 0; i < p.divisions.length; i++) {
      if (fits(p.divisions[i], s, weight, height)) return p.divisions[i];
    }
    return null;
  }

  function migrateLegacyCategory(text) {
    var t = text === null || text === undefined ? "" : String(text).trim();
    for (var i = 0; i < LEGACY_PREFIXES.length; i++) {
      var from = LEGACY_PREFIXES[i][0];
      if (t.slice(0, from.length).toUpperCase() === from) {
        t = LEGACY_PREFIXES[i][1] + t.slice(from.length);
        break;
      }
    }
    return Object.prototype.hasOwnProperty.call(LEGACY_LABELS, t) ? LEGACY_LABELS[t] : t;
  }

  function findDivision(text) {
    var t = migrateLegacyCategory(text);
    if (!t) return null;
    for (var i = 0; i < PROFILE_ORDER.length; i++) {
      var divs = byId[PROFILE_ORDER[i]].divisions;
      for (var j = 0; j < divs.length; j++) {
        if (divs[j].value === t || divs[j].label === t) return divs[j];
      }
    }
    return null;
  }

  function inferAgeDivision(text) {
    var d = findDivision(text);
    if (d) return d.ageDivision;
    var u = text === null || text === undefined ? "" : String(text).toUpperCase();
    if (u.indexOf("SENIOR") !== -1 || u.indexOf("MAYORES") !== -1 || u.indexOf("ADULTO") !== -1) return "senior";
    if (u.indexOf("JUNIOR") !== -1) return "junior";
    if (u.indexOf("CADETE") !== -1) return "cadet";
    if (u.indexOf("OLÍMPICO JUVENIL") !== -1 || u.indexOf("OLIMPICO JUVENIL") !== -1) return "olympic_youth";
    return "open";
  }

  // Stage words count whole: "CUARTOS DE FINAL" is a quarter-final, "SEMIFINAL 1"
  // and "SEMI FINAL" are semi-finals, "FINALISTA" names no stage.
  function stageWords(text) {
    var u = text === null || text === undefined ? "" : String(text).toUpperCase();
    return u.split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  }

  function inferCompetitionStage(text) {
    var w = stageWords(text);
    var has = function (list) {
      return w.some(function (word) { return list.indexOf(word) !== -1; });
    };
    var semiFinal = w.some(function (word, i) { return word === "SEMI" && w[i + 1] === "FINAL"; });
    if (semiFinal || has(["SEMIFINAL", "SEMIFINALES", "SEMIFINALS"])) return "semifinal";
    if (has(["CUARTOS", "QUARTERFINAL", "QUARTERFINALS"])) return "quarterfinal";
    if (has(["OCTAVOS", "DIECISEISAVOS"])) return "preliminary";
    if (has(["FINAL", "FINALES", "FINALS"])) return "final";
    return "preliminary";
  }

  function randomWeighInRule(count) {
    var n = toNumber(count);
    if (n > 32) return { type: "percentage", value: 20, label: "20% del total" };
    if (n >= 17) return { type: "fixed", value: 6, label: "6 atletas" };
    if (n >= 9) return { type: "fixed", value: 4, label: "4 atletas" };
    if (n >= 4) return { type: "fixed", value: 2, label: "2 atletas" };
    return { type: "fixed", value: 0, label: "Sin pesaje aleatorio" };
  }

  function upperLimit(div) {
    if (!div) return null;
    return div.byHeight ? div.weightMaxInclusive : div.maxInclusive;
  }

  function randomWeighInUpperLimit(value) {
    var max = upperLimit(typeof value === "object" && value !== null ? value : findDivision(value));
    return max === null || max === undefined ? null : Math.round(max * 1.05 * 100) / 100;
  }

  function validateAthlete(input) {
    var a = input || {};
    var errors = [];
    var warnings = [];
    var eventYear = a.eventYear === undefined || a.eventYear === null || a.eventYear === "" ? currentYear() : Number(a.eventYear);
    var weight = toNumber(a.weightKg);
    var hasWeight = !isNaN(weight) && weight > 0;
    var scale = hasWeight ? roundScaleKg(weight) : null;
    var result = { ok: false, errors: errors, warnings: warnings, division: null, eventYear: eventYear,
      scaleWeightKg: scale, effectiveWeightKg: scale };
    var profile = getProfile(a.profileId);
    if (!profile) {
      errors.push(TEXT.unknownProfile);
      return result;
    }
    var local = profile.id === LOCAL;
    var sex = typeof a.sex === "string" ? a.sex.trim().toUpperCase() : "";
    var birth = typeof a.birthDate === "string" ? a.birthDate.trim() : "";
    var age = birth ? ageInEventYear(birth, eventYear) : null;
    if (birth && age === null && !OLDER) errors.push(TEXT.badBirthDate);

    var division = a.categoryValue ? findDivision(a.categoryValue) : null;
    if (!division) division = classify(profile.id, sex, a.weightKg, a.heightCm);
    result.division = division;
    if (division && division.profileId !== profile.id && !OLDER) errors.push(TEXT.wrongProfile);

    if (!local) {
      if (sex !== "M" && sex !== "F") errors.push(TEXT.chooseSex);
      if (!hasWeight) errors.push(TEXT.needWeight);
      if (!birth) errors.push(TEXT.needBirthDate);
      if (!division) errors.push(TEXT.wrongProfile);
      else if ((division.sex === "M" || division.sex === "F") && division.sex !== sex) errors.push(TEXT.wrongSex);
    }

    var effective = scale;
    if (hasWeight && a.allowClothingCompensation && (profile.ageDivision === "junior" || profile.ageDivision === "cadet")) {
      effective = Math.max(0, roundScaleKg(scale - 0.1));
    }
    result.effectiveWeightKg = effective;

    if (division && !division.byHeight && hasWeight) {
      if (division.minExclusive !== null && !(effective > division.minExclusive)) errors.push(TEXT.mustWeighMore(division.minExclusive));
      else if (division.maxInclusive !== null && effective > division.maxInclusive) errors.push(TEXT.mustNotExceed(division.maxInclusive));
    }
    if (division && division.byHeight) {
      var h = toNumber(a.heightCm);
      if (isNaN(h) || h <= 0) errors.push(TEXT.needHeight);
      else if (division.heightMinExclusive !== null && !(h > division.heightMinExclusive)) errors.push(TEXT.heightAbove(division.heightMinExclusive));
      else if (division.heightMaxInclusive !== null && h > division.heightMaxInclusive) errors.push(TEXT.heightNotAbove(division.heightMaxInclusive));
      if (hasWeight && (effective < division.weightMinInclusive || effective > division.weightMaxInclusive)) {
        errors.push(TEXT.weightForHeight(division.weightMinInclusive, division.weightMaxInclusive));
      }
    }
    if (age !== null && profile.ageDivision !== "open" && !profile.requiresEventBulletinAge) {
      if (eligibleAgeDivisions(age).indexOf(profile.ageDivision) === -1) errors.push(TEXT.ageMismatch(age, eventYear));
    }
    if (profile.id === "WT_OLYMPIC_YOUTH_5") warnings.push(TEXT.youthBulletin);
    result.ok = errors.length === 0;
    return result;
  }

  function option(doc, value, text) {
    var o = doc.createElement("option");
    o.value = value;
    o.textContent = text;
    return o;
  }

  function populateCategorySelect(select, opts) {
    if (!select) return;
    var o = opts || {};
    var doc = select.ownerDocument;
    var previous = migrateLegacyCategory(o.selected !== undefined && o.selected !== null ? o.selected : select.value);
    var sex = typeof o.sex === "string" ? o.sex.trim().toUpperCase() : "";
    while (select.firstChild) select.removeChild(select.firstChild);
    if (o.includeAll) select.appendChild(option(doc, "TODOS", TEXT.allOption));
    var ids = getProfile(o.profileId) ? [o.profileId] : PROFILE_ORDER;
    var values = {};
    if (o.includeAll) values.TODOS = true;
    ids.forEach(function (id) {
      var p = byId[id];
      var group = doc.createElement("optgroup");
      group.label = p.label;
      p.divisions.forEach(function (d) {
        if (sex && d.sex !== "X" && d.sex !== sex) return;
        group.appendChild(option(doc, d.value, d.label));
        values[d.value] = true;
      });
      select.appendChild(group);
    });
    if (previous && !values[previous]) select.appendChild(option(doc, previous, previous + TEXT.legacySuffix));
    if (previous) select.value = previous;
  }

  function populateProfileSelect(select, selected) {
    if (!select) return;
    var doc = select.ownerDocument;
    while (select.firstChild) select.removeChild(select.firstChild);
    PROFILE_ORDER.forEach(function (id) {
      select.appendChild(option(doc, id, byId[id].label));
    });
    select.value = getProfile(selected) ? selected : "WT_SENIOR_8";
  }

  function byIdEl(id) {
    return document.getElementById(id);
  }

  function fieldValue(id) {
    var el = byIdEl(id);
    return el ? el.value : "";
  }

  function updateTournamentValidation() {
    var box = byIdEl("torn-wt-validacion");
    var comp = byIdEl("torn-compensacion-100g");
    var weightText = String(fieldValue("torn-peso-oficial") || "").trim();
    var result = validateAthlete({
      profileId: fieldValue("torn-perfil-categoria"),
      categoryValue: fieldValue("torn-peso"),
      sex: fieldValue("torn-sexo"),
      weightKg: weightText,
      heightCm: fieldValue("torn-altura"),
      birthDate: fieldValue("torn-fecha-nacimiento"),
      eventYear: fieldValue("torn-ano-evento") || undefined,
      allowClothingCompensation: !!(comp && comp.checked)
    });
    var local = fieldValue("torn-perfil-categoria") === LOCAL;
    var state;
    var text;
    if (!local && !weightText) {
      var other = result.errors.filter(function (e) {
        return e !== TEXT.needWeight;
      });
      if (other.length) {
        state = "warning";
        text = "⚠ " + other[0];
      } else {
        state = "pending";
        text = TEXT.pending;
      }
    } else if (result.ok) {
      state = "ok";
      text = TEXT.fitFor + (result.division ? result.division.label : TEXT.fitFallback) + (result.warnings.length ? " · " + result.warnings[0] : "");
    } else {
      state = "error";
      text = TEXT.notFit + (result.errors[0] || TEXT.notFitFallback);
    }
    result.state = state;
    result.text = text;
    if (box) {
      box.textContent = text;
      box.setAttribute("data-state", state);
      box.classList.remove("is-ok", "is-error", "is-pending", "is-warning");
      box.classList.add("is-" + state);
    }
    return result;
  }

  function refillTournamentWeights() {
    var select = byIdEl("torn-peso");
    if (!select) return;
    var profileId = fieldValue("torn-perfil-categoria");
    var sex = fieldValue("torn-sexo");
    var current = findDivision(select.value);
    var keep = current && current.profileId === profileId && (current.sex === "X" || current.sex === String(sex).toUpperCase());
    populateCategorySelect(select, { profileId: profileId, sex: sex, selected: keep ? current.value : "" });
    if (!keep) {
      var first = select.querySelector("option");
      if (first) select.value = first.value;
    }
  }

  function onLoad() {
    populateCategorySelect(byIdEl("cfg-categoria-combate"), {});
    populateCategorySelect(byIdEl("filtro-peso"), { includeAll: true });
    populateCategorySelect(byIdEl("reg-peso"), {});
    var profileSel = byIdEl("torn-perfil-categoria");
    if (profileSel) populateProfileSelect(profileSel, profileSel.value);
    if (byIdEl("torn-peso")) {
      var sel = byIdEl("torn-peso");
      populateCategorySelect(sel, { profileId: fieldValue("torn-perfil-categoria"), sex: fieldValue("torn-sexo") });
    }
    ["torn-perfil-categoria", "torn-sexo"].forEach(function (id) {
      var el = byIdEl(id);
      if (el) el.addEventListener("change", function () {
        refillTournamentWeights();
        updateTournamentValidation();
      });
    });
    ["torn-peso-oficial", "torn-altura", "torn-ano-evento", "torn-fecha-nacimiento", "torn-compensacion-100g", "torn-peso"].forEach(function (id) {
      var el = byIdEl(id);
      if (!el) return;
      el.addEventListener("change", updateTournamentValidation);
      el.addEventListener("input", updateTournamentValidation);
    });
    if (byIdEl("torn-wt-validacion")) updateTournamentValidation();
  }

  // Errors about the measurement itself (weight or height), as opposed to the registration.
  var MEASUREMENT = /peso oficial|debe pesar|no puede exceder|peso permitido|altura oficial|altura debe|altura no puede/i;
  function isMeasurementError(text) { return MEASUREMENT.test(String(text == null ? "" : text)); }

  var KavelWT2026 = {
    revision: OLDER ? "older" : "current",
    isMeasurementError: isMeasurementError,
    profiles: profiles,
    teamLimits: TEAM_LIMITS,
    getProfile: getProfile,
    ageInEventYear: ageInEventYear,
    roundScaleKg: roundScaleKg,
    eligibleAgeDivisions: eligibleAgeDivisions,
    classify: classify,
    findDivision: findDivision,
    validateAthlete: validateAthlete,
    migrateLegacyCategory: migrateLegacyCategory,
    inferAgeDivision: inferAgeDivision,
    inferCompetitionStage: inferCompetitionStage,
    randomWeighInRule: randomWeighInRule,
    randomWeighInUpperLimit: randomWeighInUpperLimit,
    populateCategorySelect: populateCategorySelect,
    populateProfileSelect: populateProfileSelect,
    updateTournamentValidation: updateTournamentValidation
  };

  window.KavelWT2026 = KavelWT2026;
  window.KAVEL_WT2026_CATEGORY_PROFILES = profiles;
  window.KAVEL_WT2026_TEAM_LIMITS = TEAM_LIMITS;
  Object.keys(KavelWT2026).forEach(function (name) {
    if (typeof KavelWT2026[name] !== "function") return;
    window["kavelWt2026" + name.charAt(0).toUpperCase() + name.slice(1)] = KavelWT2026[name];
  });

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", onLoad);
  else onLoad();
})();
