// The award certificate: an A4 landscape picture drawn as SVG in the program's own design, and
// the one-page PDF that carries it as a JPEG.

export interface CertificateFacts {
  awardName: string;
  tierName: string;
  callsign: string;
  grid: string;
  detail: string;
}

export const CERT_WIDTH = 3508;
export const CERT_HEIGHT = 2480;
/** The maker's address in the footer: its name part in white, its last dot-part in the accent. */
export const MAKER_ADDRESS = "quorvane.com";

/** The published mulberry32 generator: numbers in [0, 1), the same for the same seed. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The stylised 3-D waterfall behind the text: 30 ridges, the same every time. */
export function ridgePaths(): string {
  const r = mulberry32(20261109);
  const peaks = Array.from({ length: 28 }, () => ({ x: 1400 * r(), w: 18 + 46 * r(), h: 0.2 + 0.6 * r(), phase: 6.28 * r(), drift: (r() - 0.5) * 5 }));
  const out: string[] = [];
  for (let i = 0; i < 30; i++) {
    const o = i / 29;
    const base = 735 + 255 * o ** 1.5;
    const amp = 14 + 270 * o;
    const pts = ["M-20,1000"];
    for (let x = -20; x <= 1415; x += 7) {
      let s = 0;
      for (const p of peaks) {
        const g = (x - (p.x + p.drift * i)) / (p.w * (0.6 + 0.9 * o));
        s += p.h * Math.exp(-g * g) * (0.55 + 0.45 * Math.sin(0.45 * i + p.phase));
      }
      const y = base - Math.min(s, 1.15) * amp + (r() - 0.5) * (2 + 5 * o);
      pts.push(`L${x},${y.toFixed(1)}`);
    }
    pts.push("L1420,1000Z");
    out.push(
      `<path d="${pts.join(" ")}" fill="url(#ridgeFill)" fill-opacity="${(0.55 + 0.4 * o).toFixed(2)}" stroke="url(#ridgeLine)" stroke-width="${(0.8 + 1.1 * o).toFixed(2)}" stroke-opacity="${(0.55 + 0.45 * o).toFixed(2)}"/>`,
    );
  }
  return out.join("");
}

const clean = (text: string) => text.replace(/[<>&"]/g, "");

export function callFontSize(call: string): number {
  return Math.max(90, Math.min(210, 1120 / (0.8 * Math.max(1, call.length))));
}

export function awardFontSize(name: string): number {
  return Math.max(34, Math.min(66, 1000 / (0.6 * Math.max(1, name.length))));
}

const HEAD_FONT = "'Orbitron', 'Eurostile', 'Bahnschrift', 'Segoe UI', 'Arial Black', Arial, sans-serif";
const TEXT_FONT = "Arial, sans-serif";

export function renderCertificate(f: CertificateFacts, date: string): string {
  const call = clean(f.callsign).toUpperCase();
  const award = clean(f.awardName);
  const tier = clean(f.tierName);
  const detail = clean(f.detail);
  const grid = clean(f.grid).toUpperCase();
  const text = (y: number, size: number, attrs: string, body: string) =>
    `<text x="700" y="${y}" text-anchor="middle" font-size="${size}" ${attrs}>${body}</text>`;
  const bars: string[] = [];
  for (const [col, x] of [662, 706].entries())
    for (let k = 0; k < 9; k++)
      bars.push(`<rect x="${x}" y="${142 + 11 * k}" width="${k % 3 === 2 ? 20 : 28}" height="4" rx="2" fill="${(k + col) % 2 === 1 ? "#6f8cff" : "#35d6c8"}" opacity="0.85"/>`);
  const [site, tld] = [MAKER_ADDRESS.slice(0, MAKER_ADDRESS.lastIndexOf(".")), MAKER_ADDRESS.slice(MAKER_ADDRESS.lastIndexOf("."))];
  const withTier = tier !== "";
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${CERT_WIDTH}" height="${CERT_HEIGHT}" viewBox="0 0 1400 990">`,
    "<defs>",
    '<radialGradient id="bg" cx="50%" cy="38%" r="75%"><stop offset="0" stop-color="#171236"/><stop offset="0.55" stop-color="#0a0d1f"/><stop offset="1" stop-color="#05070f"/></radialGradient>',
    '<linearGradient id="ridgeFill" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5b3fd0"/><stop offset="0.45" stop-color="#1c1650"/><stop offset="1" stop-color="#090b1d"/></linearGradient>',
    '<linearGradient id="ridgeLine" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#3fd9e8"/><stop offset="0.5" stop-color="#8d6bff"/><stop offset="1" stop-color="#4ff0d2"/></linearGradient>',
    '<linearGradient id="shade" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#05070f" stop-opacity="0"/><stop offset="0.25" stop-color="#05070f" stop-opacity="0.5"/><stop offset="0.75" stop-color="#05070f" stop-opacity="0.5"/><stop offset="1" stop-color="#05070f" stop-opacity="0"/></linearGradient>',
    '<filter id="glowStrong" x="-20%" y="-40%" width="140%" height="180%"><feGaussianBlur stdDeviation="9" result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter>',
    '<filter id="glowSoft" x="-20%" y="-40%" width="140%" height="180%"><feGaussianBlur stdDeviation="4" result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter>',
    "</defs>",
    '<rect width="1400" height="990" fill="url(#bg)"/>',
    ridgePaths(),
    '<rect x="0" y="585" width="1400" height="270" fill="url(#shade)"/><rect x="0" y="890" width="1400" height="90" fill="url(#shade)"/>',
    '<rect x="26" y="26" width="1348" height="938" fill="none" stroke="#4ff0d2" stroke-opacity="0.55" stroke-width="2"/>',
    '<rect x="38" y="38" width="1324" height="914" fill="none" stroke="#8d6bff" stroke-opacity="0.45" stroke-width="1"/>',
    text(92, 19, `fill="#8fa3bd" letter-spacing="9" font-family="${HEAD_FONT}"`, "QUORVANE HAM RADIO"),
    `<g filter="url(#glowSoft)"><rect x="634" y="118" width="132" height="132" rx="30" fill="#0e1428" stroke="#35d6c8" stroke-width="5"/>${bars.join("")}</g>`,
    text(430, callFontSize(call), `font-weight="900" fill="#6ffbe7" letter-spacing="8" font-family="${HEAD_FONT}" filter="url(#glowStrong)"`, call),
    text(500, 42, `font-weight="700" letter-spacing="14" font-family="${HEAD_FONT}"`, '<tspan fill="#ffffff">WYR</tspan><tspan fill="#35d6c8"> DECODER</tspan>'),
    text(548, 17, `fill="#98a8c4" letter-spacing="6" font-family="${HEAD_FONT}" xml:space="preserve"`, `FT8 · FT4  |  3D WATERFALL${grid ? `  |  ${grid}` : ""}`),
    text(620, 15, `fill="#aab6cf" letter-spacing="7" font-family="${HEAD_FONT}"`, "CERTIFICATE OF ACHIEVEMENT"),
    text(690, awardFontSize(award), `font-weight="800" fill="#ffffff" letter-spacing="3" font-family="${HEAD_FONT}" filter="url(#glowSoft)"`, award.toUpperCase()),
    withTier ? text(738, 26, `font-weight="700" fill="#f5c542" letter-spacing="9" font-family="${HEAD_FONT}"`, tier.toUpperCase()) : "",
    text(withTier ? 784 : 750, 22, `font-weight="bold" fill="#4ff0d2" font-family="${TEXT_FONT}"`, detail),
    text(withTier ? 818 : 786, 16, `fill="#c8cfe0" font-family="${TEXT_FONT}"`, `Awarded ${clean(date)}`),
    text(946, 44, `font-weight="600" letter-spacing="3" font-family="${HEAD_FONT}" filter="url(#glowSoft)"`, `<tspan fill="#ffffff">${site}</tspan><tspan fill="#35d6c8">${tld}</tspan>`),
    "</svg>",
  ].join("");
}

/** "K1ABC-Worked-All-States.png": only ASCII letters, digits, "." and "-" are kept. */
export function certificateFileName(f: Pick<CertificateFacts, "callsign" | "awardName" | "tierName">, format: "png" | "pdf"): string {
  const dashed = (t: string) => t.replace(/\s+/g, "-");
  const name = `${f.callsign}-${dashed(f.awardName)}${f.tierName ? `-${dashed(f.tierName)}` : ""}.${format}`;
  return name.replace(/[^A-Za-z0-9.-]/g, "");
}

/** A PDF 1.4 file of one A4 landscape page showing the JPEG over the whole page. */
export function buildCertificatePdf(jpeg: Uint8Array, width: number, height: number): Uint8Array {
  const enc = new TextEncoder();
  const parts: Uint8Array[] = [];
  let length = 0;
  const put = (b: Uint8Array | string) => {
    const bytes = typeof b === "string" ? enc.encode(b) : b;
    parts.push(bytes);
    length += bytes.length;
  };
  const offsets: number[] = [];
  const object = (n: number, body: string) => {
    offsets[n] = length;
    put(`${n} 0 obj\n${body}\nendobj\n`);
  };
  const content = "q 842 0 0 595 0 0 cm /Im0 Do Q";
  put("%PDF-1.4\n%âãÏÓ\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>");
  object(4, `<< /Length ${enc.encode(content).length} >>\nstream\n${content}\nendstream`);
  offsets[5] = length;
  put(`5 0 obj\n<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`);
  put(jpeg);
  put("\nendstream\nendobj\n");
  const xref = length;
  put("xref\n0 6\n0000000000 65535 f \n");
  for (let n = 1; n <= 5; n++) put(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  put(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
