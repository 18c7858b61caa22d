// How fast the log's front-end lists are: the prefix lookup over 100,000 calls, the roster of
// 5,000 stations heard (it is rebuilt on every decode, so it must fit in a 16 ms frame), and the
// statistics of 100,000 contacts. Run: npm run bench:log
import { bench, describe } from "vitest";
import { dxccOf } from "../src/views/log/dxcc/dxcc";
import { rosterEntries } from "../src/views/roster/roster";
import { figuresOf, sessionsOf, type StatsContact } from "../src/views/stats/stats";
import type { HeardStation } from "../src/views/operate/decodeList";

const PREFIXES = ["K", "W", "DL", "G", "JA", "VK", "UA9", "R2F", "PY", "LU", "EA8", "KH6", "VP8", "4X", "ZS", "9A", "OH0", "F", "I", "VE"];
const LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const call = (i: number) => `${PREFIXES[i % PREFIXES.length]}${i % 10}${LETTERS[i % 26]}${LETTERS[(i >> 5) % 26]}${LETTERS[(i >> 10) % 26]}`;
const grid = (i: number) => `${LETTERS[i % 18]}${LETTERS[(i >> 3) % 18]}${i % 10}${(i >> 4) % 10}`;

const calls = Array.from({ length: 100_000 }, (_, i) => call(i));

const heard: Record<string, HeardStation> = {};
for (let i = 0; i < 5000; i++) {
  const c = call(i * 7);
  heard[c] = { call: c, grid: i % 3 ? grid(i) : null, snr: (i % 40) - 25, freq: 200 + (i % 2800), slot_ms: 1_700_000_000_000 - (i % 900) * 1000, count: 1 + (i % 9), cq: i % 4 === 0 };
}
const worked = Object.fromEntries(Array.from({ length: 20_000 }, (_, i) => [call(i * 3), 1]));
const workedGrids = Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [grid(i * 5), 1]));
const dxccBands = { USA: ["20m", "40m"], Germany: ["20m"], Japan: ["15m"] };

const contacts: StatsContact[] = Array.from({ length: 100_000 }, (_, i) => ({
  call: call(i),
  grid: i % 5 ? grid(i) : "",
  band: ["20m", "40m", "15m", "10m"][i % 4],
  mode: i % 3 ? "FT8" : "FT4",
  timeMs: 1_600_000_000_000 + i * 97_000,
}));

describe("log lists", () => {
  bench("dxccOf over 100,000 calls", () => {
    for (const c of calls) dxccOf(c);
  });

  bench("roster of 5,000 stations heard", () => {
    rosterEntries(heard, 1_700_000_000_000, {
      maxAgeS: 900, cqOnly: false, neededOnly: false, stationGrid: "JO62",
      context: { worked, dxccBands, workedGrids, scope: "band", band: "20m" },
    });
  });

  bench("statistics of 100,000 contacts", () => {
    figuresOf(contacts, "JO62");
    sessionsOf(contacts);
  });
});
