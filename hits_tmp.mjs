import fs from "node:fs"; import path from "node:path";
import { loadScripts, plain, WEB_ROOT } from "./tests/web/lib/page_loader.mjs";
import { keyLiterals } from "./tests/web/storage_keys.test.mjs";
