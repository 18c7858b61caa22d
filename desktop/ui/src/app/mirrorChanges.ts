// What the mirror sends of one store field: its whole value, or what changed in a list or a record
// since the version the pop-out holds. The store replaces a changed item and keeps the others, so
// the items kept are found by identity.

export type ListChange = {
  /** Runs of items of the previous list, as [first index, count], ascending. */
  remove: [number, number][];
  /** Items with their indices in the new list, ascending. */
  add: [number, unknown][];
};

export type RecordChange = {
  set: Record<string, unknown>;
  remove: string[];
};

/** One field's part of a state message; `v` is the main window's version of the field. */
export type FieldChange =
  | { v: number; value: unknown }
  | { v: number; base: number; list: ListChange }
  | { v: number; base: number; keys: RecordChange };

type JsonRecord = Record<string, unknown>;

function isRecord(value: unknown): value is JsonRecord {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

/** The removals and additions that turn `before` into `after`; items kept in order are not sent. */
export function listChange(before: readonly unknown[], after: readonly unknown[]): ListChange {
  // Where each item stands in the previous list; equal items (texts, numbers) in turn.
  const places = new Map<unknown, number[]>();
  before.forEach((item, i) => {
    const queue = places.get(item);
    if (queue) queue.push(i);
    else places.set(item, [i]);
  });
  const kept = new Set<number>();
  const add: [number, unknown][] = [];
  let last = -1;
  after.forEach((item, i) => {
    const queue = places.get(item);
    while (queue && queue.length > 0 && queue[0] <= last) queue.shift();
    if (queue && queue.length > 0) {
      last = queue.shift()!;
      kept.add(last);
    } else {
      add.push([i, item]);
    }
  });
  const remove: [number, number][] = [];
  before.forEach((_, i) => {
    if (kept.has(i)) return;
    const run = remove[remove.length - 1];
    if (run && run[0] + run[1] === i) run[1]++;
    else remove.push([i, 1]);
  });
  return { remove, add };
}

export function applyListChange(before: readonly unknown[], change: ListChange): unknown[] {
  const removed = new Set(change.remove.flatMap(([first, count]) => Array.from({ length: count }, (_, k) => first + k)));
  const list = before.filter((_, i) => !removed.has(i));
  for (const [i, item] of change.add) list.splice(i, 0, item);
  return list;
}

/** The keys set and removed; a key whose value turns undefined is removed, as JSON would drop it. */
export function recordChange(before: JsonRecord, after: JsonRecord): RecordChange {
  const set: JsonRecord = {};
  const remove: string[] = [];
  for (const [key, value] of Object.entries(after)) {
    if (value === undefined) {
      if (key in before) remove.push(key);
    } else if (before[key] !== value) {
      set[key] = value;
    }
  }
  for (const key of Object.keys(before)) if (!(key in after)) remove.push(key);
  return { set, remove };
}

export function applyRecordChange(before: JsonRecord, change: RecordChange): JsonRecord {
  const record = { ...before, ...change.set };
  for (const key of change.remove) delete record[key];
  return record;
}

/** What to send of a field that changed from `before` (the value sent at version `base`) to `after`:
 *  the change when it carries fewer items than the value, else the value. */
export function fieldChange(before: unknown, after: unknown, base: number, v: number): FieldChange {
  if (Array.isArray(before) && Array.isArray(after)) {
    const list = listChange(before, after);
    if (list.add.length < after.length) return { v, base, list };
  } else if (isRecord(before) && isRecord(after)) {
    const keys = recordChange(before, after);
    if (Object.keys(keys.set).length < Object.keys(after).length) return { v, base, keys };
  }
  return { v, value: after };
}

/** The field's new value, or undefined when the change does not follow the version held (a
 *  message lost or merged on the way): then only a whole copy helps. */
export function applyFieldChange(current: unknown, held: number | undefined, change: FieldChange): { value: unknown } | undefined {
  if ("value" in change || !("base" in change)) return { value: (change as { value?: unknown }).value };
  if (change.base !== held) return undefined;
  if ("list" in change) return Array.isArray(current) ? { value: applyListChange(current, change.list) } : undefined;
  return isRecord(current) ? { value: applyRecordChange(current, change.keys) } : undefined;
}
