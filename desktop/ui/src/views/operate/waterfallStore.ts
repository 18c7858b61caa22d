// The page's newest waterfall rows (three minutes of them), kept outside the store: rows arrive
// five times a second and only the canvases draw them, so they never cause a React render.

export const RING_ROWS = 900;
export const ROW_MS = 200;

export interface WaterfallRow {
  bins: Uint8Array;
  t_ms: number;
}

export type RowListener = (rows: readonly WaterfallRow[]) => void;

export interface WaterfallStore {
  /** A "wf-rows" batch: the rows are 200 ms apart and t_ms is the last one's time. */
  push(rows: readonly (readonly number[])[], t_ms: number): void;
  /** The rows, oldest first. */
  history(): readonly WaterfallRow[];
  clear(): void;
  /** Calls fn with every batch of new rows; answers the unsubscribe function. */
  subscribe(fn: RowListener): () => void;
}

export function createWaterfallStore(capacity = RING_ROWS): WaterfallStore {
  const rows: WaterfallRow[] = [];
  const listeners = new Set<RowListener>();
  return {
    push(batch, t_ms) {
      const n = batch.length;
      if (n === 0) return;
      const added = batch.map((bins, i) => ({ bins: Uint8Array.from(bins), t_ms: t_ms - (n - 1 - i) * ROW_MS }));
      rows.push(...added);
      if (rows.length > capacity) rows.splice(0, rows.length - capacity);
      for (const fn of [...listeners]) fn(added);
    },
    history: () => rows,
    clear() {
      rows.length = 0;
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

/** The one ring of this page. */
export const waterfallStore = createWaterfallStore();
