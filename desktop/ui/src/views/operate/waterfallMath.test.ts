import { describe, expect, it } from "vitest";
import {
  AutoLevel,
  AUTO_START,
  clickedOffset,
  clickTargets,
  colourTable,
  columnMap,
  freqAt,
  HZ_PER_BIN,
  labelLanes,
  manualWindow,
  mapRow,
  paletteColour,
  panSpan,
  scaleSpan,
  scaleTicks,
  shownSpan,
  slotIndex,
  smoothRow,
  zoomSpan,
} from "./waterfallMath";

const ramp = Uint8Array.from({ length: 683 }, (_, k) => k % 256);

describe("column mapping", () => {
  it("on 3000 pixels over 100..3100 Hz each column is narrower than a bin and interpolated", () => {
    const map = columnMap(3000, { lo: 100, hi: 3100 });
    expect(map.interpolate.every((v) => v === 1)).toBe(true);
    const out = new Float32Array(3000);
    mapRow(ramp, map, out);
    // Column 0 spans 100..101 Hz: its middle is bin 100.5 / 5.859375.
    const m = 100.5 / HZ_PER_BIN;
    expect(out[0]).toBeCloseTo(m, 4);
  });

  it("on 300 pixels each column takes the largest of its ~1.7 bins", () => {
    const map = columnMap(300, { lo: 100, hi: 3100 });
    expect(map.interpolate.every((v) => v === 0)).toBe(true);
    const row = new Uint8Array(683);
    row[20] = 200; // 117.2 Hz: inside column 1 (110..120 Hz), whose bins are 18 .. 20
    const out = new Float32Array(300);
    mapRow(row, map, out);
    expect([out[0], out[1], out[2]]).toEqual([0, 200, 200]);
    expect([map.first[1], map.end[1]]).toEqual([18, 21]);
  });

  it("bins past the row's end count as 0, and interpolation there uses the last bin", () => {
    const short = Uint8Array.of(10, 20, 30);
    const wide = columnMap(4, { lo: 0, hi: 4000 });
    const out = new Float32Array(4);
    mapRow(short, wide, out);
    expect([...out]).toEqual([30, 0, 0, 0]);
    const narrow = columnMap(4000, { lo: 0, hi: 4000 });
    const fine = new Float32Array(4000);
    mapRow(short, narrow, fine);
    // Column 14 has its middle at bin 2.5: the next bin is past the end, so it uses the last one.
    expect([fine[14], fine[20]]).toEqual([30, 0]);
  });

  it.each([
    [100, 3100, 100, 3100],
    [1000, 1100, 1000, 1200],
    [3900, 4000, 3800, 4000],
    [-50, 5000, 0, 4000],
  ])("shown span of %d..%d is %d..%d", (lo, hi, sLo, sHi) => expect(shownSpan(lo, hi)).toEqual({ lo: sLo, hi: sHi }));
});

describe("level window and colours", () => {
  it("Floor 35 and Range 55 give 96..214, the automatic start", () => {
    expect(manualWindow(35, 55)).toEqual(AUTO_START);
  });

  describe("the automatic window", () => {
    const BINS = 683;
    const noise = (base = 60) => Uint8Array.from({ length: BINS }, (_, k) => base + (k % 20));
    const run = (level: AutoLevel, row: Uint8Array, n: number) => {
      for (let i = 0; i < n; i++) level.step(row, 0, BINS);
      return level.window;
    };
    // The share of a row's bins drawn at the palette's top colour.
    const atTop = (row: Uint8Array, w: { hi: number }) => row.filter((v) => v >= w.hi).length / row.length;

    it("moves 4 % of the way towards the recent rows' quantiles per row", () => {
      const level = new AutoLevel();
      // q(0.30) of this row is 95, q(0.995) is 109: targets 91 and max(115, 136) = 136.
      const one = level.step(noise(90), 0, BINS);
      expect(one.lo).toBeCloseTo(96 + (91 - 96) * 0.04, 6);
      expect(one.hi).toBeCloseTo(214 + (136 - 214) * 0.04, 6);
      const w = run(level, noise(90), 400);
      expect([Math.round(w.lo), Math.round(w.hi)]).toEqual([91, 136]);
    });

    it("takes the first rows' level at once when they lie below the starting window", () => {
      // q(0.95) of 60..79 is below the start's 96: the window is the row's own, 61..106.
      expect(new AutoLevel().step(noise(), 0, BINS)).toEqual({ lo: 61, hi: 106 });
    });

    it("takes only the shown span's bins", () => {
      // Below 500 Hz the radio's filter leaves nothing; the shown span starts above it.
      const row = noise(100);
      row.fill(5, 0, 256);
      expect(run(new AutoLevel(), row, 400).lo).toBeLessThan(20);
      const shown = new AutoLevel();
      for (let i = 0; i < 400; i++) shown.step(row, 256, BINS);
      expect(shown.window.lo).toBeGreaterThan(95);
    });

    it("is not pulled up by a busy slot: a quarter of each row strong for a whole slot", () => {
      const level = new AutoLevel();
      run(level, noise(), 400);
      const busy = noise();
      for (let k = 0; k < BINS; k += 4) busy[k] = 250;
      const w = run(level, busy, 75);
      expect(atTop(busy, w)).toBeLessThan(0.3);
      expect(w.lo).toBeLessThan(80);
    });

    it.each([
      ["a muted receiver while transmitting", 8],
      ["the own signal at full scale while transmitting", 250],
    ])("starts anew when the level jumps: %s, then reception again", (_name, onAir) => {
      const level = new AutoLevel();
      run(level, noise(), 400);
      run(level, Uint8Array.from({ length: BINS }, (_, k) => (k % 3 === 0 ? onAir : Math.min(255, onAir + (k % 5)))), 65);
      const back = noise();
      const w = level.step(back, 0, BINS);
      expect(atTop(back, w)).toBeLessThan(0.05);
      expect(back.filter((v) => v <= w.lo).length / BINS).toBeLessThan(0.5);
    });
  });

  it.each([
    ["turbo", 0, [2, 3, 10]],
    ["turbo", 1, [255, 42, 42]],
    ["turbo", 2, [255, 42, 42]],
    ["gray", 0.5, [128, 128, 128]],
    ["viridis", -1, [68, 1, 84]],
    ["nonsense", 0, [2, 3, 10]],
  ])("palette %s at %d", (name, t, colour) => expect(paletteColour(name, t)).toEqual(colour));

  it("the colour table maps the window's ends to the palette's ends, opaque", () => {
    const table = colourTable("gray", { lo: 100, hi: 200 });
    expect([table[0], table[100], table[200], table[255]]).toEqual([0xff000000, 0xff000000, 0xffffffff, 0xffffffff]);
  });
});

describe("smoothing", () => {
  it("blends with the previous row, then twice filters along the row with the edges as their own neighbours", () => {
    const values = Float32Array.of(0, 0, 100, 0, 0);
    smoothRow(values, null, new Float32Array(5));
    expect([...values]).toEqual([6.25, 25, 37.5, 25, 6.25]);
    const blended = Float32Array.of(100, 100);
    smoothRow(blended, Float32Array.of(0, 0), new Float32Array(2));
    expect([...blended]).toEqual([60, 60]);
  });
});

describe("scale, mouse and zoom", () => {
  it.each([
    [100, 3100, 100, 500],
    [1000, 2500, 50, 200],
    [1000, 2000, 25, 100],
  ])("%d..%d Hz: ticks every %d Hz, labelled every %d", (lo, hi, step, major) => {
    const ticks = scaleTicks({ lo, hi });
    expect(ticks[1].freq - ticks[0].freq).toBe(step);
    expect(ticks.filter((t) => t.major).every((t) => t.freq % major === 0)).toBe(true);
    expect(ticks.some((t) => t.major)).toBe(true);
  });

  it.each([
    [1520, 1495],
    [1012, 987],
    [110, 100],
    [3, 100],
  ])("a click at %d Hz sets %d Hz", (f, set) => expect(clickedOffset(f)).toBe(set));

  it.each([
    // right, shift, ctrl, TX follows RX, sets RX, sets TX
    [false, false, false, true, true, true],
    [false, false, false, false, true, false],
    [false, true, false, true, false, true],
    [true, false, false, true, false, true],
    [false, false, true, false, true, true],
    [false, true, true, false, true, true],
  ])("right %s, shift %s, ctrl %s, follow %s: RX %s, TX %s", (right, shift, ctrl, follow, rx, tx) => {
    expect(clickTargets({ right, shift, ctrl }, follow)).toEqual({ rx, tx });
  });

  it("the zoom buttons scale about the centre within the limits", () => {
    expect(scaleSpan({ lo: 1000, hi: 2000 }, 1.3)).toEqual({ lo: 850, hi: 2150 });
    expect(scaleSpan({ lo: 100, hi: 3100 }, 1.3 ** 3)).toEqual({ lo: 0, hi: 4000 });
    expect(scaleSpan({ lo: 1000, hi: 1500 }, 1 / 1.3)).toEqual({ lo: 1050, hi: 1450 });
  });

  it("a click at x on the canvas is the frequency at that column", () => {
    expect(clickedOffset(freqAt(1400, 3000, { lo: 100, hi: 3100 }))).toBe(1475);
  });

  it("zooms about the pointer, never narrower than 400 Hz nor beyond 0..4000 Hz", () => {
    expect(zoomSpan({ lo: 0, hi: 3500 }, 1750, 1)).toEqual({ lo: 0, hi: 4000 });
    let span = { lo: 100, hi: 3100 };
    for (let i = 0; i < 30; i++) span = zoomSpan(span, 1500, -1);
    expect(span.hi - span.lo).toBe(400);
    expect(span.lo).toBeLessThan(1500);
    expect(span.hi).toBeGreaterThan(1500);
    const z = zoomSpan({ lo: 1000, hi: 2000 }, 1000, -1);
    expect(z.lo).toBe(1000);
  });

  it("pans by a tenth of the span within 0..4000 Hz", () => {
    expect(panSpan({ lo: 1000, hi: 2000 }, 1)).toEqual({ lo: 1100, hi: 2100 });
    expect(panSpan({ lo: 50, hi: 1050 }, -1)).toEqual({ lo: 0, hi: 1000 });
  });

  it("slot lines fall every 15 s in FT8 and every 7.5 s in FT4", () => {
    expect([slotIndex(14_999, 15_000), slotIndex(15_000, 15_000), slotIndex(7_500, 7_500)]).toEqual([0, 1, 1]);
  });

  it("labels take the first lane with room, and none needs a sixth", () => {
    const labels = [0, 10, 20, 30, 40, 50, 200].map((x) => ({ x, width: 60 }));
    expect(labelLanes(labels)).toEqual([0, 1, 2, 3, 4, -1, 0]);
    expect(labelLanes([{ x: 0, width: 60 }, { x: 63, width: 60 }])).toEqual([0, 0]);
    expect(labelLanes([{ x: 0, width: 60 }, { x: 62, width: 60 }])).toEqual([0, 1]);
  });
});
