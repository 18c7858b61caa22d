// The Frequencies view's working copy of the dial tables: edits stay here until they are saved.

import type { FreqTables } from "../transmit/bandPlan";

/** The copy with one cell set, or removed for null; a table left empty goes. */
export function setCell(copy: FreqTables, table: string, key: string, khz: number | null): FreqTables {
  const cells = { ...(copy[table] ?? {}) };
  if (khz === null) delete cells[key];
  else cells[key] = khz;
  const next = { ...copy };
  if (Object.keys(cells).length === 0) delete next[table];
  else next[table] = cells;
  return next;
}

export function withoutTable(copy: FreqTables, table: string): FreqTables {
  const next = { ...copy };
  delete next[table];
  return next;
}

/** The number of cells that differ between the saved tables and the copy. */
export function changedCells(saved: FreqTables, copy: FreqTables): number {
  let n = 0;
  for (const table of new Set([...Object.keys(saved), ...Object.keys(copy)])) {
    const a = saved[table] ?? {};
    const b = copy[table] ?? {};
    for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) if (a[key] !== b[key]) n++;
  }
  return n;
}

export function unsavedText(n: number): string {
  return `${n} unsaved change${n === 1 ? "" : "s"}`;
}

export function saveQuestion(n: number): string {
  return `Save ${n} changed frequenc${n === 1 ? "y" : "ies"}? The band buttons and the contest buttons will use them straight away. Your Standard frequencies and each contest's frequencies are saved together.`;
}
