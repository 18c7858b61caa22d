import { describe, expect, it } from "vitest";
import { parseAdif, readAdifFields } from "./adif";

describe("parseAdif", () => {
  it("reads records without a header, drops those without a call and fills the band from FREQ", () => {
    const text = [
      "<CALL:5>k1abc <QSO_DATE:8>20240506 <TIME_ON:4>0708 <FREQ:6>14.074 <MODE:3>ft8 <GRIDSQUARE:6>fn42ab <DXCC:3>291 <EOR>",
      "<QSO_DATE:8>20240506 <EOR>",
      "<CALL:4>G4XX <QSO_DATE:10>2024-05-06 <FREQ:4>13.9 <COUNTRY:7>England <EOR>",
    ].join("\n");
    expect(parseAdif(text)).toEqual([
      { call: "K1ABC", band: "20m", mode: "FT8", timeMs: Date.UTC(2024, 4, 6, 7, 8), grid: "FN42AB", freqHz: 14074000, rstSent: "", rstRcvd: "", comment: "", dxcc: 291 },
      { call: "G4XX", band: "", mode: "", timeMs: 0, grid: "", freqHz: 13900000, rstSent: "", rstRcvd: "", comment: "", country: "England" },
    ]);
  });

  it("skips the header, reads typed tags and values holding angle brackets, and keeps the later of two fields", () => {
    const text = "head <ADIF_VER:5>3.1.0 <EOH><call:6:s>DL1ABC <COMMENT:3><a> <BAND:3>40M <BAND:3>20M <eor>";
    const [q] = parseAdif(text);
    expect([q.call, q.comment, q.band]).toEqual(["DL1ABC", "<a>", "20m"]);
  });

  it("maps ADIF's MFSK and SSB submodes back to the log's modes", () => {
    const modes = parseAdif("<CALL:2>K1 <MODE:4>MFSK <SUBMODE:3>FT4 <EOR><CALL:2>K2 <MODE:3>SSB <SUBMODE:3>usb <EOR><CALL:2>K3 <MODE:2>CW <SUBMODE:3>FT4 <EOR>");
    expect(modes.map((q) => q.mode)).toEqual(["FT4", "USB", "CW"]);
  });

  it.each([
    ["bytes, as ADIF counts", "<COMMENT:17>Grüße aus Köln <CALL:3>DL1 <EOR>"],
    ["characters, as some programs count", "<COMMENT:14>Grüße aus Köln <CALL:3>DL1 <EOR>"],
  ])("reads lengths that count %s", (_name, text) => {
    expect(parseAdif(text)[0]).toMatchObject({ call: "DL1", comment: "Grüße aus Köln" });
  });
});

// A small seeded generator, so that a failing case can be run again.
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)];
  return { int, pick };
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;
const chars = (text: string) => [...text].length;

describe("parseAdif on generated input", () => {
  const PIECES = ["<", ">", ":", "<A:1:", "<EOR>", "<eoh>", "<CALL:", "5", "12", ">K1ABC ", "ü", "😀", " ", "\n", "x", ":S>", "<B>"];

  it("reads any text to its end without failing, every record's values taken from the text", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const r = random(seed);
      const text = Array.from({ length: r.int(400) }, () => r.pick(PIECES)).join("");
      const records = readAdifFields(text);
      for (const record of records) for (const value of record.values()) expect(text.includes(value), `seed ${seed}`).toBe(true);
    }
  });

  // Values with every kind of character, ADIF's own delimiters among them.
  const VALUE_CHARS = ["a", "Z", "0", "ß", "ö", "€", "😀", "<", ">", ":", " ", "\n"];
  const BARE_CHARS = ["a", "Z", "0", "ß", "ö", "€", "😀", ">", ":"];
  const records = (seed: number, letters: readonly string[], length: (v: string) => number) => {
    const r = random(seed);
    const written = Array.from({ length: 1 + r.int(5) }, (_, i) => {
      const fields = new Map<string, string>([["call", `K${i}`]]);
      for (let f = 0; f < r.int(6); f++) fields.set(`f${f}`, Array.from({ length: 1 + r.int(12) }, () => r.pick(letters)).join(""));
      return fields;
    });
    const text = written.map((f) => [...f].map(([name, v]) => `<${name.toUpperCase()}:${length(v)}>${v} `).join("") + "<EOR>\n").join("");
    return { written, text };
  };

  it("reads back every value of records whose lengths count UTF-8 bytes", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const { written, text } = records(seed, VALUE_CHARS, utf8Length);
      expect(readAdifFields(`<PROGRAMID:3>any<EOH>\n${text}`), `seed ${seed}: ${text}`).toEqual(written);
    }
  });

  it("reads back values without white space or '<' whose lengths count characters", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const { written, text } = records(seed, BARE_CHARS, chars);
      expect(readAdifFields(text), `seed ${seed}: ${text}`).toEqual(written);
    }
  });
});
