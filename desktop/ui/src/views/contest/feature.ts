import type { Feature, PartTypes, StartContext } from "../../app/feature";
import { bandDialKhz } from "../transmit/bandPlan";
import { CONTEST_DEFINITIONS } from "../transmit/contestDefinitions";
import { ContestView } from ".";
import { contestRadio, createContestActions, type ContestActions } from "./actions";
import { contestBookOf, readContestDocument, storedContests } from "./book";
import { createContestCommands, type ContestCommands } from "./commands";
import { runningContest, type ContestLog } from "./rules";

export interface ContestState {
  contests: ContestLog[];
  activeContestId: string | null;
  /** Why the program's copy of the contest logs could not be saved last time, or null. */
  contestSaveError: string | null;
}

function initialContestState(): ContestState {
  const { contests, active } = storedContests();
  return { contests, activeContestId: active, contestSaveError: null };
}

// The program's file counts over the page's storage; a first start hands it the page's logs.
async function loadContests({ bridge, store, actions, skipping }: StartContext): Promise<void> {
  const text = bridge.demo ? undefined : await skipping("contest_logs_load", () => bridge.contestLogsLoad());
  const kept = text === undefined ? null : readContestDocument(text);
  const s = store.get();
  if (kept) store.set({ contests: kept.contests, activeContestId: kept.active });
  else if (text !== undefined && s.contests.length > 0) contestBookOf({ store, frame: actions, bridge }).commit(s.contests, s.activeContestId);
  followRunningContest(store, actions);
}

// Starting, ending or resuming a log resets the sequencer; starting and resuming also move the
// radio to the contest's mode and band.
function followRunningContest(store: StartContext["store"], actions: StartContext["actions"]) {
  store.subscribe((s, prev) => {
    const now = runningContest(s)?.id ?? null;
    if (now === (runningContest(prev)?.id ?? null)) return;
    actions.resetSequencer();
    if (now === null || s.sourceMode === "udp") return;
    const { type } = s.settings.contest;
    const want = contestRadio(type, s.settings.mode, s.settings.band.name);
    if (want.mode !== s.settings.mode) actions.setMode(want.mode, true);
    const dial = bandDialKhz(store.get().settings, want.band, want.mode, true, CONTEST_DEFINITIONS);
    if (dial !== null) actions.setBand(want.band, dial);
  });
}

export const CONTEST: Feature<ContestState, ContestCommands, object, object, ContestActions> = {
  view: { id: "contest", label: "Contest", component: ContestView, rail: true, popout: "contest" },
  slice: { initial: initialContestState, mirrored: ["contests", "activeContestId", "contestSaveError"] },
  commands: createContestCommands,
  actions: createContestActions,
  mirrorActions: [
    "setContestSettings",
    "startContest",
    "endContest",
    "resumeContest",
    "deleteContest",
    "logContestQso",
    "deleteContestQso",
    "setContestWindow",
    "exportContest",
  ],
  start: loadContests,
};

declare module "../../app/joined" {
  interface Parts {
    contest: PartTypes<typeof CONTEST>;
  }
}
