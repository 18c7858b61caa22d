// The back end's half of the contract: for each subsystem, one argument struct and reader per
// command and a handler set from which its command table is built. A set that leaves a command
// out, names one the manifest lacks or takes the wrong argument struct does not compile.
import { INTEGERS } from "./schema.mjs";

const KEYWORDS = new Set(["auto", "bool", "case", "char", "class", "default", "delete", "do", "double", "else", "enum", "float", "for", "if", "int", "long", "new", "operator", "private", "public", "register", "return", "short", "signed", "struct", "switch", "template", "this", "throw", "try", "union", "unsigned", "void", "while"]);

const INTEGER_TYPES = { u8: "std::uint8_t", u16: "std::uint16_t", u32: "std::uint32_t", u64: "std::uint64_t", i32: "std::int32_t", i64: "std::int64_t" };
// The readers of desktop/app/core/args.hpp, whose texts the page has always been shown.
const READERS = { string: "text", boolean: "boolean", number: "number", ...Object.fromEntries(INTEGERS.map((t) => [t, t])) };

function memberName(name) {
  return KEYWORDS.has(name) ? `${name}_` : name;
}

function pascal(name) {
  return name.replace(/(^|_)([a-z0-9])/g, (_, __, c) => c.toUpperCase());
}

// Texts, truth values and numbers read as C++ values, as do string enums (below); every other
// shape (records, lists, unions) stays a Member, read by the subsystem's own reader, which
// knows its rules.
function valueType(type) {
  if (type.kind !== "primitive" || !(type.name in READERS)) return null;
  if (type.name === "string") return "std::string";
  if (type.name === "boolean") return "bool";
  if (type.name === "number") return "double";
  return INTEGER_TYPES[type.name];
}

function field(f) {
  if (f.type.kind === "enum") {
    const values = `{${f.type.values.map((v) => JSON.stringify(v)).join(", ")}}`;
    if (f.optional) throw new Error(`desktop/commands.json: ${f.name}: an optional enum has no C++ reader yet`);
    return { decl: `std::string ${memberName(f.name)};`, read: `one_of(args, ${JSON.stringify(f.name)}, ${values})` };
  }
  const value = valueType(f.type);
  const reader = READERS[f.type.name];
  if (value === null) return { decl: `Member ${memberName(f.name)};`, read: `Member{args, ${JSON.stringify(f.name)}}` };
  if (f.optional) return { decl: `std::optional<${value}> ${memberName(f.name)};`, read: `args.opt_${reader}(${JSON.stringify(f.name)})` };
  return { decl: `${value} ${memberName(f.name)};`, read: `args.${reader}(${JSON.stringify(f.name)})` };
}

function emitOwner(owner, commands) {
  const lines = [`namespace ${owner} {`, ""];
  for (const c of commands) {
    if (c.args.length === 0) continue;
    const fields = c.args.map(field);
    lines.push(`struct ${pascal(c.name)}Args {`);
    for (const f of fields) lines.push(`    ${f.decl}`);
    lines.push("};");
    lines.push("");
    lines.push(`inline ${pascal(c.name)}Args read_${c.name}(const Args& args) {`);
    lines.push(`    return {${fields.map((f) => f.read).join(", ")}};`);
    lines.push("}");
    lines.push("");
  }
  lines.push("// One handler per command of the subsystem, in the manifest's order.");
  lines.push("struct Handlers {");
  for (const c of commands) {
    const signature = c.args.length === 0 ? "const CallContext&" : `const ${pascal(c.name)}Args&, const CallContext&`;
    lines.push(`    Required<Result<Json>(${signature})> ${c.name};`);
  }
  lines.push("};");
  lines.push("");
  lines.push("inline CommandList command_table(Handlers handlers) {");
  lines.push("    return {");
  for (const c of commands) {
    const mode = `Mode::${c.mode}`;
    const lane = `Lane::${c.lane}`;
    const call = c.args.length === 0 ? "run(ctx)" : `run(read_${c.name}(args), ctx)`;
    const params = c.args.length === 0 ? "const Args&, const CallContext& ctx" : "const Args& args, const CallContext& ctx";
    lines.push(`        {${JSON.stringify(c.name)}, ${mode},`);
    lines.push(`         [run = std::move(handlers.${c.name}.run)](${params}) { return ${call}; }, ${lane}},`);
  }
  lines.push("    };");
  lines.push("}");
  lines.push("");
  lines.push(`}  // namespace ${owner}`);
  lines.push("");
  return lines;
}

export function emitCpp(manifest, header) {
  const byOwner = new Map();
  for (const c of manifest.commands.filter((c) => c.built)) byOwner.set(c.owner, [...(byOwner.get(c.owner) ?? []), c]);
  const lines = [
    header,
    "#pragma once",
    "#include <cstdint>",
    "#include <optional>",
    "#include <string>",
    "",
    '#include "command_contract.hpp"',
    "",
    "namespace wyr::contract {",
    "",
  ];
  for (const [owner, commands] of byOwner) lines.push(...emitOwner(owner, commands));
  lines.push("}  // namespace wyr::contract");
  lines.push("");
  return lines.join("\n");
}
