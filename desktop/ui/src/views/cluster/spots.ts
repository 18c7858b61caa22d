// The cluster's words and rules: the public nodes, a node's state, the mode a spot is likely in,
// and the rows the spot table shows.

import { adifBandOfMhz } from "../transmit/bandPlan";
import { dxccOf } from "../log/dxcc/dxcc";
import { isNewEntity, workedEntities, type EntityBands, type Worked } from "../log/worked";
import { DEFAULT_CLUSTER_NODE } from "./nodes";

export interface ClusterSpot {
  seq: number;
  spotter: string;
  freq_khz: number;
  dx_call: string;
  comment: string;
  time_utc: string;
  source: string;
  got_ms: number;
}

export interface ClusterNode {
  host: string;
  name: string;
}

/** Public nodes offered first in the list; the first is also the default node. */
export const CLUSTER_NODE_LIST: readonly ClusterNode[] = [
  { host: DEFAULT_CLUSTER_NODE, name: "VE7CC (Canada)" },
  { host: "dxc.nc7j.com:7373", name: "NC7J (USA)" },
  { host: "dxfun.com:8000", name: "DXFun (USA)" },
  { host: "w3lpl.net:7373", name: "W3LPL (USA)" },
  { host: "dx.k3lr.com:7300", name: "K3LR (USA)" },
  { host: "gb7mbc.spoo.org:8000", name: "GB7MBC (England)" },
  { host: "dxc.g3lrs.org.uk:7300", name: "G3LRS (England)" },
  { host: "db0erf.de:41113", name: "DB0ERF (Germany)" },
  { host: "dxc.ok0dxi.cz:7300", name: "OK0DXI (Czechia)" },
  { host: "dx.iz7auh.net:8000", name: "IZ7AUH (Italy)" },
];

/** The node the "host:port" hint names. */
export const EXAMPLE_NODE = "dxc.nc7j.com:7300";

export const CLUSTER_BANDS = ["160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m"] as const;

export type SpotMode = "Digital" | "CW" | "Phone";
export const SPOT_MODES: readonly SpotMode[] = ["CW", "Digital", "Phone"];

export const isConnected = (status: string | undefined): boolean => status !== undefined && status.startsWith("connected");
export const isBusy = (status: string | undefined): boolean =>
  status !== undefined && !isConnected(status) && status !== "disconnected";

export function nodeDisplayName(address: string): string | null {
  const lower = address.toLowerCase();
  return CLUSTER_NODE_LIST.find((n) => n.host.toLowerCase() === lower)?.name ?? null;
}

/** The host and port of "host:port" with a port of 1 to 65535, else null. */
export function parseNodeAddress(text: string): { host: string; port: number } | null {
  const m = /^([^\s:]+):(\d+)$/.exec(text.trim());
  if (!m) return null;
  const port = Number(m[2]);
  return port >= 1 && port <= 65535 ? { host: m[1], port } : null;
}

/** The operator's automatic nodes: those chosen one by one, else every node when "connect all" is on. */
export function autoClusterHosts(services: { cluster_hosts: string[]; cluster_auto_hosts: string[]; cluster_auto: boolean }): string[] {
  const chosen = services.cluster_auto_hosts.filter((h) => services.cluster_hosts.includes(h));
  if (chosen.length > 0) return chosen;
  return services.cluster_auto ? [...services.cluster_hosts] : [];
}

export function friendlyClusterStatus(status: string): string {
  const m = /already connected to (\d+) other nodes/i.exec(status);
  return m ? `Not connected: your callsign is already on ${m[1]} other clusters (the limit)` : status;
}

export function spotAge(gotMs: number, nowMs: number): string {
  const m = Math.max(0, Math.round((nowMs - gotMs) / 60_000));
  if (m < 1) return "now";
  if (m < 60) return `${m}m`;
  return `${Math.floor(m / 60)}h`;
}

const DIGITAL_WORDS = /(?<![A-Z0-9_])(FT8|FT4|JT9|JT65|JS8|PSK\d*|RTTY|MSK144|OLIVIA|FST4W?|WSPR|VARA|PACKET|SSTV|ROS)(?![A-Z0-9_])/;
const CW_WORD = /(?<![A-Z0-9_])CW(?![A-Z0-9_])/;
const PHONE_WORDS = /(?<![A-Z0-9_])(SSB|USB|LSB|FM|AM|PHONE)(?![A-Z0-9_])/;

// kHz: band start, start and end of its digital segment.
const MODE_SEGMENTS: readonly (readonly [number, number, number])[] = [
  [1800, 1838, 1843],
  [3500, 3570, 3600],
  [7000, 7040, 7080],
  [10100, 10130, 10150],
  [14000, 14070, 14099],
  [18068, 18095, 18109],
  [21000, 21070, 21150],
  [24890, 24915, 24930],
  [28000, 28070, 28190],
  [50000, 50100, 50313],
];

/** The mode a spot is likely in, from the words of its comment, else from where it sits in the band. */
export function guessMode(khz: number, comment: string): SpotMode | null {
  const words = comment.toUpperCase();
  if (DIGITAL_WORDS.test(words)) return "Digital";
  if (CW_WORD.test(words)) return "CW";
  if (PHONE_WORDS.test(words)) return "Phone";
  for (const [start, digital, end] of MODE_SEGMENTS) {
    if (khz >= start && khz < digital) return "CW";
    if (khz >= digital && khz < end) return "Digital";
  }
  const band = adifBandOfMhz(khz / 1000);
  return band === "30m" || band === "12m" ? null : "Phone";
}

export interface SpotFilters {
  bands: readonly string[];
  modes: readonly SpotMode[];
  search: string;
  newOnly: boolean;
  hideWorked: boolean;
}

export interface SpotContext {
  worked: Readonly<Worked>;
  dxccBands: Readonly<EntityBands>;
  scope: string;
}

export interface SpotRow {
  spot: ClusterSpot;
  band: string;
  mode: SpotMode | null;
  country: string | null;
  worked: boolean;
  isNew: boolean;
}

/** The table's rows, newest first as the spots come, under the screen's filters. */
export function spotRows(spots: readonly ClusterSpot[], filters: SpotFilters, ctx: SpotContext): SpotRow[] {
  const search = filters.search.trim().toUpperCase();
  const entities = workedEntities(ctx.worked);
  const rows: SpotRow[] = [];
  for (const spot of spots) {
    const band = adifBandOfMhz(spot.freq_khz / 1000);
    const mode = guessMode(spot.freq_khz, spot.comment);
    if (filters.bands.length > 0 && !filters.bands.includes(band)) continue;
    if (filters.modes.length > 0 && (mode === null || !filters.modes.includes(mode))) continue;
    const country = dxccOf(spot.dx_call);
    if (
      search !== "" &&
      !spot.dx_call.includes(search) &&
      !spot.comment.toUpperCase().includes(search) &&
      !(country ?? "").toUpperCase().includes(search)
    )
      continue;
    const worked = spot.dx_call in ctx.worked;
    if (filters.hideWorked && worked) continue;
    const isNew = country !== null && isNewEntity(country, band, ctx.scope, entities, ctx.dxccBands);
    if (filters.newOnly && !isNew) continue;
    rows.push({ spot, band, mode, country, worked, isNew });
  }
  return rows;
}

/** The table's "Need" column. */
export function needText(row: SpotRow): string {
  if (row.isNew) return "NEW DXCC";
  if (row.worked) return "worked";
  if (row.mode === null) return "";
  return `${row.band} ${row.mode === "Digital" ? "dig" : row.mode === "CW" ? "cw" : "phone"}`;
}
