// The call search's own browser storage: the recent calls and the operator's notes per call.
// Storage that cannot be read or written is passed over.

export const RECENT_KEY = "wyr_callsearch";
export const NOTES_KEY = "wyr_callnotes";

function read(key: string): unknown {
  try {
    return JSON.parse(localStorage.getItem(key) ?? "null");
  } catch {
    return null;
  }
}

function write(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or closed storage loses only this convenience.
  }
}

export function readRecent(): string[] {
  const v = read(RECENT_KEY);
  return Array.isArray(v) && v.every((c) => typeof c === "string") ? v : [];
}

export const writeRecent = (calls: readonly string[]) => write(RECENT_KEY, calls);

export function readNotes(): Record<string, string> {
  const v = read(NOTES_KEY);
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, string>) : {};
}

/** Stores the note, or removes it when only blanks are left. */
export function writeNote(call: string, text: string): Record<string, string> {
  const notes = { ...readNotes() };
  if (text.trim() === "") delete notes[call];
  else notes[call] = text;
  write(NOTES_KEY, notes);
  return notes;
}
