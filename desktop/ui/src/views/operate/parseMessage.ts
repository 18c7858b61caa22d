// The one reader of decoded message texts: a CQ with its modifier, a message from one station to
// another with its tail, or other text. Every view classifies decodes through it, so they agree.

export interface ParsedMessage {
  kind: "cq" | "call" | "other";
  to: string | null;
  from: string | null;
  cqMod: string | null;
  grid: string | null;
  report: number | null;
  tail: "none" | "grid" | "report" | "rreport" | "RRR" | "RR73" | "73" | "exch";
  roger: boolean;
  exch: string | null;
}

const LOCATOR = /^[A-R]{2}[0-9]{2}([A-X]{2})?$/;
const LOCATOR6 = /^[A-R]{2}[0-9]{2}[A-X]{2}$/;
const REPORT = /^R?[+-][0-9]{2}$/;
const FD_CLASS = /^([1-9]|[12][0-9]|3[0-2])[A-F]$/;
const RST = /^5[2-9]9$/;
const RST_SERIAL = /^5[2-9][0-9]{4}$/;
const CALL_PLAIN = /^[A-Z0-9]{1,3}[0-9][A-Z0-9]{0,3}[A-Z](\/[A-Z0-9]{1,4})?$/;
const CALL_PREFIXED = /^[A-Z0-9]{1,4}\/[A-Z0-9]{3,}$/;
const CQ_MOD = /^([A-Z]{1,4}|[0-9]{3})$/;

export function isLocator(word: string): boolean {
  return LOCATOR.test(word);
}

export function isCallsign(word: string): boolean {
  return CALL_PLAIN.test(word) || CALL_PREFIXED.test(word);
}

export function parseMessage(text: string): ParsedMessage {
  let words = text.trim().toUpperCase().split(/\s+/).filter(Boolean).map((w) => w.replace(/[<>]/g, ""));
  if (words[0] === "TU;") words = words.slice(1);
  const parsed: ParsedMessage = { kind: "other", to: null, from: null, cqMod: null, grid: null, report: null, tail: "none", roger: false, exch: null };
  const call = (w: string | undefined) => (w === undefined || w === "..." ? null : w);

  if (words[0] === "CQ" || words[0] === "QRZ" || words[0] === "DE") {
    const second = words[1];
    const hasMod = words.length >= 3 && second !== undefined && !isCallsign(second) && CQ_MOD.test(second);
    const at = hasMod ? 2 : 1;
    parsed.kind = "cq";
    parsed.cqMod = hasMod ? second : null;
    parsed.from = call(words[at]);
    const grid = words[at + 1];
    if (grid !== undefined && isLocator(grid)) {
      parsed.grid = grid;
      parsed.tail = "grid";
    }
    return parsed;
  }
  if (words.length < 2) return parsed;

  parsed.kind = "call";
  parsed.to = call(words[0]);
  parsed.from = call(words[1]);
  let rest = words.slice(2);
  if (rest.length >= 2 && rest[0] === "R") {
    parsed.roger = true;
    rest = rest.slice(1);
  }
  const [b, next] = rest;
  if (b === undefined) return parsed;
  if (b === "RRR" || b === "RR73" || b === "73") {
    parsed.tail = b;
  } else if (next !== undefined && (FD_CLASS.test(b) || RST.test(b))) {
    parsed.tail = "exch";
    parsed.exch = `${b} ${next}`;
  } else if (next !== undefined && RST_SERIAL.test(b) && LOCATOR6.test(next)) {
    parsed.tail = "exch";
    parsed.exch = `${b} ${next}`;
    parsed.grid = next;
  } else if (isLocator(b)) {
    parsed.tail = "grid";
    parsed.grid = b;
  } else if (REPORT.test(b)) {
    parsed.tail = b.startsWith("R") || parsed.roger ? "rreport" : "report";
    parsed.report = Number(b.replace(/^R/, ""));
  }
  return parsed;
}
