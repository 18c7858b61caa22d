// Writes the two halves of the command contract from desktop/commands.json:
//   node generate.mjs --cpp <folder>   the back end's header, commands_contract.hpp
//   node generate.mjs --ts <folder>    the front end's module, contract.ts
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emitCpp } from "./cpp.mjs";
import { readManifest } from "./schema.mjs";
import { emitTypeScript } from "./typescript.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const manifest = readManifest(join(here, "..", "commands.json"));

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

const [flag, folder] = process.argv.slice(2);
if (flag === "--cpp" && folder) {
  write(join(folder, "commands_contract.hpp"), emitCpp(manifest, "// Generated from desktop/commands.json by desktop/contract/generate.mjs; edit those instead."));
} else if (flag === "--ts" && folder) {
  write(join(folder, "contract.ts"), emitTypeScript(manifest, "// Generated from desktop/commands.json by desktop/contract/generate.mjs; edit those instead."));
} else {
  console.error("usage: node generate.mjs --cpp <folder> | --ts <folder>");
  process.exit(2);
}
