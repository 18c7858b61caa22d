// The worked picture: which calls, entities (per band) and grid squares the log already holds, so
// that every list can tell at once what a station would add.

import { baseCall, dxccOf, entityFromNumber } from "./dxcc/dxcc";

/** Call (as written, and again as its base call) to the time of its latest contact. */
export type Worked = Record<string, number>;
/** Entity to the bands worked in it, in the order first met. */
export type EntityBands = Record<string, string[]>;
/** 4-character square to the time of its latest contact. */
export type WorkedGrids = Record<string, number>;
/** Call (upper case, and again as its base call) to the bands it was worked on; "" for a contact
 *  whose band is not known. */
export type WorkedBands = Record<string, string[]>;

export interface WorkedPicture {
  worked: Worked;
  dxccBands: EntityBands;
  workedGrids: WorkedGrids;
  workedBands: WorkedBands;
}

/** What a contact brings to the picture; the shape `parseAdif` reads. */
export interface WorkedContact {
  call: string;
  band?: string;
  grid?: string;
  timeMs?: number;
  country?: string;
  dxcc?: number;
}

/** The 4-character square of a locator (two letters A-R, two digits), or null. */
export function gridSquare(grid: string | null | undefined): string | null {
  const square = (grid ?? "").trim().slice(0, 4).toUpperCase();
  return /^[A-R]{2}[0-9]{2}$/.test(square) ? square : null;
}

/** Adds the band to the contact's entity: by number, else the call's prefix, else the country text.
 *  DXCC number 0 means no entity. Changes `bands` in place. */
export function addEntityBand(bands: EntityBands, call: string, band: string, country?: string, dxcc?: number): void {
  if (dxcc === 0) return;
  const entity = entityFromNumber(dxcc) ?? dxccOf(call) ?? (country?.trim() || null);
  if (!entity || !band) return;
  const list = bands[entity];
  if (!list) bands[entity] = [band];
  else if (!list.includes(band)) bands[entity] = [...list, band];
}

function later(map: Record<string, number>, key: string, t: number) {
  if (key && !(map[key] >= t)) map[key] = t;
}

/** Adds the band (in lower case, as band names are written) to the call and to its base call.
 *  Changes `bands` in place. */
export function addCallBand(bands: WorkedBands, call: string, anyCase: string): void {
  const band = anyCase.toLowerCase();
  const upper = call.toUpperCase();
  for (const key of new Set([upper, baseCall(upper)])) {
    if (!key) continue;
    const list = bands[key];
    if (!list) bands[key] = [band];
    else if (!list.includes(band)) bands[key] = [...list, band];
  }
}

/** Worked on this band, as written or as its base call; a contact without band counts on every band. */
export function isWorkedOnBand(bands: Readonly<WorkedBands>, call: string, band: string): boolean {
  const upper = call.toUpperCase();
  return [upper, baseCall(upper)].some((key) => {
    const list = bands[key];
    return list !== undefined && (list.includes(band.toLowerCase()) || list.includes(""));
  });
}

/** The picture with the contacts merged in; the given picture is left as it was. */
export function mergeContacts(picture: WorkedPicture, contacts: readonly WorkedContact[]): WorkedPicture {
  const worked = { ...picture.worked };
  const dxccBands = { ...picture.dxccBands };
  const workedGrids = { ...picture.workedGrids };
  const workedBands = { ...picture.workedBands };
  for (const c of contacts) {
    const t = c.timeMs && c.timeMs > 0 ? c.timeMs : 1; // a contact without time still counts
    addEntityBand(dxccBands, c.call, c.band ?? "", c.country, c.dxcc);
    const square = gridSquare(c.grid);
    if (square) later(workedGrids, square, t);
    later(worked, c.call, t);
    later(worked, baseCall(c.call), t);
    addCallBand(workedBands, c.call, c.band ?? "");
  }
  return { worked, dxccBands, workedGrids, workedBands };
}

interface WorkedFacts {
  entities: ReadonlySet<string>;
  calls: number;
}

const factsByVersion = new WeakMap<Worked, WorkedFacts>();

// Once per version of `worked`: every list asks for each of its rows.
function workedFacts(worked: Worked): WorkedFacts {
  let facts = factsByVersion.get(worked);
  if (!facts) {
    const calls = Object.keys(worked);
    const entities = new Set<string>();
    for (const call of calls) {
      const entity = dxccOf(call);
      if (entity) entities.add(entity);
    }
    factsByVersion.set(worked, (facts = { entities, calls: calls.length }));
  }
  return facts;
}

/** The entities of the worked calls. */
export function workedEntities(worked: Worked): ReadonlySet<string> {
  return workedFacts(worked).entities;
}

/** Whether any call is worked: before that, nothing is flagged as new. */
export function hasWorked(worked: Worked): boolean {
  return workedFacts(worked).calls > 0;
}

/** New DXCC under the scope: "any" asks for an entity never worked; "band" also for one whose
 *  bands are known and do not hold this band. */
export function isNewEntity(
  entity: string,
  band: string,
  scope: string,
  entities: ReadonlySet<string>,
  dxccBands: Readonly<EntityBands>,
): boolean {
  const bands = dxccBands[entity] ?? [];
  if (!entities.has(entity) && bands.length === 0) return true;
  return scope !== "any" && bands.length > 0 && band !== "" && !bands.includes(band);
}

/** Worked as written or as its base call. */
export function isWorkedCall(worked: Readonly<Worked>, call: string): boolean {
  const upper = call.toUpperCase();
  return upper in worked || baseCall(upper) in worked;
}
