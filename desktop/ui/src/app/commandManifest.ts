// The back end's commands as desktop/commands.json lists them: the one list both halves read.
import manifest from "../../../commands.json";
import { DIALOG_CALL } from "./dialogs";

export type CommandMode = "sync" | "async";

export interface ManifestCommand {
  name: string;
  mode: CommandMode;
  /** The back-end subsystem that answers it. */
  owner: string;
  /** For a feature this version does not have: the sentence the back end answers it with. */
  notBuilt: string | null;
}

const NOT_BUILT_YET: Record<string, string> = manifest.not_built_yet;

// The manifest may carry more fields for the back end; the page reads only these.
export const MANIFEST_COMMANDS: readonly ManifestCommand[] = manifest.commands.map((c) => ({
  name: c.name,
  mode: c.mode === "async" ? "async" : "sync",
  owner: c.owner,
  notBuilt: "feature" in c && typeof c.feature === "string" ? (NOT_BUILT_YET[c.feature] ?? null) : null,
}));

export const COMMAND_NAMES: readonly string[] = MANIFEST_COMMANDS.map((c) => c.name);

/** A synchronous command runs on its subsystem's lane and answers within seconds. */
export const SYNC_DEADLINE_MS = 60_000;
/** An asynchronous one may wait on the network or a long transfer (a log fetch, an upload). */
export const ASYNC_DEADLINE_MS = 10 * 60_000;

const byName = new Map(MANIFEST_COMMANDS.map((c) => [c.name, c]));

/** The sentence of a command whose feature is not in this version, else null. */
export function notBuiltText(cmd: string): string | null {
  return byName.get(cmd)?.notBuilt ?? null;
}

/** How long the page waits for the answer to a call; a call the manifest does not list counts as
 *  synchronous. A native dialog waits for the user, without limit. */
export function commandDeadlineMs(cmd: string): number {
  if (cmd === DIALOG_CALL) return Infinity;
  return byName.get(cmd)?.mode === "async" ? ASYNC_DEADLINE_MS : SYNC_DEADLINE_MS;
}
