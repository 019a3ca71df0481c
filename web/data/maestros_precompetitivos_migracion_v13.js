/* KAVEL DORUN · padrón inicial de maestros y precompetitivos (editable). */
window.KAVEL_MAESTROS_MIGRATION_V13 = {
  "schema": "kavel-maestros-v1",
  "descripcion": "Migración editable de la lista anterior de maestros y precompetitivos.",
  "maestros": [
    {
      "id": "maestro_001",
      "numero": 1,
      "nombre": "ROBERTO ALVAREZ",
      "escuela": "DORUN NORTE",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_002",
      "numero": 2,
      "nombre": "MARIA BENITEZ",
      "escuela": "ACADEMIA HWARANG",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_003",
      "numero": 3,
      "nombre": "JORGE CASTRO",
      "escuela": "ESCUELA CHUNG DO",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_004",
      "numero": 4,
      "nombre": "LUCIA DOMINGUEZ",
      "escuela": "CLUB SOL NACIENTE",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_005",
      "numero": 5,
      "nombre": "PABLO ESPINOZA",
      "escuela": "TAEGUK SUR",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_006",
      "numero": 6,
      "nombre": "CAROLINA FERREYRA",
      "escuela": "ACADEMIA KORYO",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_007",
      "numero": 7,
      "nombre": "DIEGO GIMENEZ",
      "escuela": "CLUB LOS ANDES",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_008",
      "numero": 8,
      "nombre": "SOFIA HERRERA",
      "escuela": "ESCUELA PYONG WON",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_009",
      "numero": 9,
      "nombre": "MARTIN IBARRA",
      "escuela": "DOJANG CENTRAL",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_010",
      "numero": 10,
      "nombre": "VALERIA JUAREZ",
      "escuela": "CLUB RIO GRANDE",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_011",
      "numero": 11,
      "nombre": "ANDRES LEDESMA",
      "escuela": "ACADEMIA SIPJIN",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_012",
      "numero": 12,
      "nombre": "PAULA MEDINA",
      "escuela": "ESCUELA JITAE",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_013",
      "numero": 13,
      "nombre": "GUSTAVO NUÑEZ",
      "escuela": "CLUB DEL PARQUE",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_014",
      "numero": 14,
      "nombre": "ROMINA OVIEDO",
      "escuela": "ACADEMIA HANSU",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_015",
      "numero": 15,
      "nombre": "FEDERICO PAEZ",
      "escuela": "DOJANG OESTE",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_016",
      "numero": 16,
      "nombre": "NATALIA QUIROGA",
      "escuela": "CLUB LA COSTA",
      "telefono": "",
      "observaciones": ""
    },
    {
      "id": "maestro_017",
      "numero": 17,
      "nombre": "SERGIO ROMERO",
      "escuela": "ESCUELA ILYEO",
      "telefono": "",
      "observaciones": ""
    }
  ],
  "precompetitivos": [
    {
      "id": "precomp_001",
      "maestroId": "maestro_001",
      "nombre": "TOMAS SOSA",
      "edad": "5",
      "cinturon": "Blanco (10° Gup)",
      "peso": "18 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_002",
      "maestroId": "maestro_002",
      "nombre": "MILA ACOSTA",
      "edad": "6",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "19 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_003",
      "maestroId": "maestro_003",
      "nombre": "BRUNO ROJAS",
      "edad": "7",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "20 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_004",
      "maestroId": "maestro_004",
      "nombre": "EMMA VEGA",
      "edad": "8",
      "cinturon": "Blanco (10° Gup)",
      "peso": "21 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_005",
      "maestroId": "maestro_005",
      "nombre": "LUCAS MOLINA",
      "edad": "9",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "22 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_006",
      "maestroId": "maestro_006",
      "nombre": "OLIVIA SILVA",
      "edad": "10",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "23 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_007",
      "maestroId": "maestro_007",
      "nombre": "MATEO RIOS",
      "edad": "5",
      "cinturon": "Blanco (10° Gup)",
      "peso": "24 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_008",
      "maestroId": "maestro_008",
      "nombre": "ISABELLA NAVARRO",
      "edad": "6",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "25 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_009",
      "maestroId": "maestro_009",
      "nombre": "BENJAMIN PERALTA",
      "edad": "7",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "26 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_010",
      "maestroId": "maestro_010",
      "nombre": "JULIA CABRERA",
      "edad": "8",
      "cinturon": "Blanco (10° Gup)",
      "peso": "27 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_011",
      "maestroId": "maestro_011",
      "nombre": "SANTINO SOSA",
      "edad": "9",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "28 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_012",
      "maestroId": "maestro_012",
      "nombre": "CATALINA ACOSTA",
      "edad": "10",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "29 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_013",
      "maestroId": "maestro_013",
      "nombre": "JOAQUIN ROJAS",
      "edad": "5",
      "cinturon": "Blanco (10° Gup)",
      "peso": "30 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_014",
      "maestroId": "maestro_014",
      "nombre": "MIA VEGA",
      "edad": "6",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "31 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_015",
      "maestroId": "maestro_015",
      "nombre": "FELIPE MOLINA",
      "edad": "7",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "32 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_016",
      "maestroId": "maestro_016",
      "nombre": "ABRIL SILVA",
      "edad": "8",
      "cinturon": "Blanco (10° Gup)",
      "peso": "18 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_017",
      "maestroId": "maestro_017",
      "nombre": "THIAGO RIOS",
      "edad": "9",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "19 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_018",
      "maestroId": "maestro_001",
      "nombre": "RENATA NAVARRO",
      "edad": "10",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "20 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_019",
      "maestroId": "maestro_002",
      "nombre": "LORENZO PERALTA",
      "edad": "5",
      "cinturon": "Blanco (10° Gup)",
      "peso": "21 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_020",
      "maestroId": "maestro_003",
      "nombre": "AMPARO CABRERA",
      "edad": "6",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "22 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_021",
      "maestroId": "maestro_004",
      "nombre": "VALENTIN SOSA",
      "edad": "7",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "23 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_022",
      "maestroId": "maestro_005",
      "nombre": "DELFINA ACOSTA",
      "edad": "8",
      "cinturon": "Blanco (10° Gup)",
      "peso": "24 kg",
      "fuente": "Excel",
      "observaciones": ""
    },
    {
      "id": "precomp_023",
      "maestroId": "maestro_006",
      "nombre": "BAUTISTA ROJAS",
      "edad": "9",
      "cinturon": "Amarillo (9°-7° Gup)",
      "peso": "25 kg",
      "fuente": "Imagen planilla",
      "observaciones": ""
    },
    {
      "id": "precomp_024",
      "maestroId": "maestro_007",
      "nombre": "MORENA VEGA",
      "edad": "10",
      "cinturon": "Verde (6°-4° Gup)",
      "peso": "26 kg",
      "fuente": "WhatsApp",
      "observaciones": ""
    },
    {
      "id": "precomp_025",
      "maestroId": "maestro_008",
      "nombre": "IGNACIO MOLINA",
      "edad": "5",
      "cinturon": "Blanco (10° Gup)",
      "peso": "27 kg",
      "fuente": "Excel",
      "observaciones": ""
    }
  ]
};
