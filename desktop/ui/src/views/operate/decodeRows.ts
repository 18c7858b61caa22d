// The rows of the two decode tables: each decode classified and marked, so that the operator
// sees at a glance whom to call; then the filters and the Rx-frequency choice.

import type { TaggedDecode } from "./decodeList";
import { gridDistanceKm, hasWorked, isContestDupe, isNewContestMult, isNewDxcc, isWorkedOnBand, dxccCountry, type activeContest } from "./neighbours";
import { parseMessage, type ParsedMessage } from "./parseMessage";

export type Category = "me" | "worked" | "dx" | "cq" | "plain";

export interface DecodeRow {
  key: string;
  d: TaggedDecode;
  parsed: ParsedMessage;
  sender: string | null;
  toMe: boolean;
  /** Addressed to or sent by the own call. */
  ownBusiness: boolean;
  category: Category;
  isNew: boolean;
  dupe: boolean;
  country: string | null;
  newDxcc: boolean;
  struck: boolean;
  km: number | null;
  newMult: boolean;
}

export interface Filters {
  minSnr: number;
  cq: boolean;
  toMe: boolean;
  hideWorked: boolean;
  text: string;
}

export const NO_FILTERS: Filters = { minSnr: -99, cq: false, toMe: false, hideWorked: false, text: "" };

export interface RowContext {
  myCall: string;
  myGrid: string;
  band: string;
  dxccScope: string;
  worked: Readonly<Record<string, number>>;
  /** Call to the bands it was worked on: a station counts as worked on this band only. */
  workedBands: Readonly<Record<string, string[]>>;
  workedCountries: ReadonlySet<string>;
  dxccBands: Readonly<Record<string, string[]>>;
  /** The grid last heard from a call; read when a row is first made. */
  heardGrid(call: string): string | null;
  contest: ReturnType<typeof activeContest>;
}

function newCountry(call: string | null, ctx: RowContext): boolean {
  if (!call || call === ctx.myCall) return false;
  const country = dxccCountry(call);
  return country !== null && isNewDxcc(country, ctx.band, ctx.dxccScope, ctx.workedCountries, ctx.dxccBands);
}

function deriveRow(d: TaggedDecode, key: string, ctx: RowContext): DecodeRow {
  const parsed = parseMessage(d.message);
  const sender = parsed.from;
  const toMe = ctx.myCall !== "" && parsed.kind === "call" && parsed.to === ctx.myCall;
  const fromMe = ctx.myCall !== "" && sender === ctx.myCall;
  const worked = sender !== null && isWorkedOnBand(ctx.workedBands, sender, ctx.band);
  const cq = parsed.kind === "cq";
  const dupe = ctx.contest !== null && !toMe && sender !== null && isContestDupe(ctx.contest, sender, ctx.band);
  let category: Category = "plain";
  if (toMe) category = "me";
  else if (worked) category = "worked";
  else if (cq) category = parsed.cqMod === "DX" ? "dx" : "cq";
  const countryOf = fromMe ? parsed.to : sender;
  const gridThere = parsed.grid ?? (sender !== null && !fromMe ? ctx.heardGrid(sender) : null);
  return {
    key,
    d,
    parsed,
    sender,
    toMe,
    ownBusiness: toMe || fromMe,
    category,
    isNew: cq && !worked && !dupe,
    dupe,
    country: countryOf ? dxccCountry(countryOf) : null,
    newDxcc: hasWorked(ctx.worked) && (newCountry(sender, ctx) || newCountry(parsed.to, ctx)),
    struck: cq && worked,
    km: ctx.myGrid !== "" && gridThere ? gridDistanceKm(ctx.myGrid, gridThere) : null,
    newMult:
      ctx.contest !== null && !dupe && !toMe && sender !== null && !fromMe && isNewContestMult(ctx.contest, sender, ctx.band, gridThere ?? "", parsed.exch ?? ""),
  };
}

export type RowDeriver = (decodes: readonly TaggedDecode[], ctx: RowContext) => DecodeRow[];

/**
 * Rows for a list, each made once per decode while the context stays the same, so that a new
 * decode makes one new row and the others keep their identity (and their rendered row). Each
 * decode has a key of its own, also two equal ones.
 */
export function createRowDeriver(): RowDeriver {
  const ids = new WeakMap<TaggedDecode, string>();
  let next = 0;
  let rows = new WeakMap<TaggedDecode, DecodeRow>();
  let madeFor: RowContext | null = null;
  return (decodes, ctx) => {
    if (ctx !== madeFor) {
      rows = new WeakMap();
      madeFor = ctx;
    }
    return decodes.map((d) => {
      let row = rows.get(d);
      if (!row) {
        let id = ids.get(d);
        if (id === undefined) ids.set(d, (id = String(next++)));
        row = deriveRow(d, id, ctx);
        rows.set(d, row);
      }
      return row;
    });
  };
}

export function passesFilters(row: DecodeRow, f: Filters): boolean {
  if (row.d.snr < f.minSnr) return false;
  if (f.cq && row.parsed.kind !== "cq") return false;
  if (f.toMe && !row.toMe) return false;
  if (f.hideWorked && row.category === "worked") return false;
  const text = f.text.trim().toUpperCase();
  return text === "" || row.d.message.toUpperCase().includes(text);
}

export const RX_WINDOW_HZ = 40;

/** Near the receive frequency, the station's own business, or the selected station's. */
export function inRxTable(row: DecodeRow, rxFreq: number, selected: string | null): boolean {
  if (Math.abs(row.d.freq - rxFreq) <= RX_WINDOW_HZ || row.ownBusiness) return true;
  return selected !== null && (row.sender === selected || row.parsed.to === selected);
}

export interface SlotGroup {
  slot_ms: number;
  slot: string;
  mode: string;
  band: string;
  rows: DecodeRow[];
}

/** Consecutive rows of one slot under one header. */
export function groupBySlot(rows: readonly DecodeRow[]): SlotGroup[] {
  const groups: SlotGroup[] = [];
  for (const row of rows) {
    const last = groups[groups.length - 1];
    if (last && last.slot_ms === row.d.slot_ms) last.rows.push(row);
    else groups.push({ slot_ms: row.d.slot_ms, slot: row.d.slot, mode: row.d.tag_mode, band: row.d.tag_band, rows: [row] });
  }
  return groups;
}

/** The slot label's time part: "HHMMSS", or "HH:MM:SS". */
export function slotTime(label: string, format: string): string {
  const t = label.split("_")[1] ?? "";
  return format === "HHMMSS" || t.length !== 6 ? t : `${t.slice(0, 2)}:${t.slice(2, 4)}:${t.slice(4, 6)}`;
}
