import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { buildCertificatePdf, callFontSize, certificateFileName, mulberry32, renderCertificate, ridgePaths } from "./certificate";

describe("the certificate", () => {
  it.each<[string, string, string, "png" | "pdf", string]>([
    ["K1ABC", "Worked All States", "", "png", "K1ABC-Worked-All-States.png"],
    ["K1ABC", "Countries Confirmed", "100 countries", "pdf", "K1ABC-Countries-Confirmed-100-countries.pdf"],
    ["PJ4/K1ABC", "Worked  All\tBritain", "Gold", "png", "PJ4K1ABC-Worked-All-Britain-Gold.png"],
  ])("%s %j %j is saved as %s", (callsign, awardName, tierName, format, name) => expect(certificateFileName({ callsign, awardName, tierName }, format)).toBe(name));

  it.each([
    ["K1A", 210],
    ["DL1ABC/QRP", 140],
    ["VERYLONGCALLSIGN", 90],
  ])("draws the call %s at size %d", (call, size) => expect(callFontSize(call)).toBe(size));

  it("takes the markup characters out of what the user typed and keeps the drawing the same every time", () => {
    const svg = renderCertificate({ awardName: "Worked <All> States", tierName: "", callsign: 'k1"abc&', grid: "fn42", detail: "50 of 50 US states confirmed" }, "1 May 2026");
    expect(svg).toContain(">K1ABC</text>");
    expect(svg).toContain(">WORKED ALL STATES</text>");
    expect(svg).toContain("  |  FN42</text>");
    expect(svg).not.toContain("<All>");
    expect(svg.match(/<path /g)).toHaveLength(30);
    expect(ridgePaths()).toBe(ridgePaths());
    // The published generator's first draws for seed 1.
    const r = mulberry32(1);
    expect([r(), r()].map((v) => v.toFixed(6))).toEqual(["0.627074", "0.002736"]);
  });

  it("builds a one-page PDF that qpdf accepts, the offsets counted in bytes", () => {
    // A small JPEG from Chromium's canvas, as the certificate's own picture is made.
    const jpeg = readFileSync(new URL("./testdata/tiny.jpg", import.meta.url));
    const pdf = buildCertificatePdf(jpeg, 24, 17);
    const text = new TextDecoder("latin1").decode(pdf);
    expect(text.startsWith("%PDF-1.4\n%\u00c3\u00a2\u00c3\u00a3\u00c3\u008f\u00c3\u0093\n")).toBe(true);
    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    expect(text.slice(xref, xref + 4)).toBe("xref");
    const dir = mkdtempSync(join(tmpdir(), "wyr-cert-"));
    try {
      writeFileSync(join(dir, "c.pdf"), pdf);
      const out = spawnSync("qpdf", ["--check", join(dir, "c.pdf")], { encoding: "utf8" });
      expect(out.error).toBeUndefined();
      expect(out.stdout + out.stderr).toContain("No syntax or stream encoding errors found");
      expect(out.status).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
