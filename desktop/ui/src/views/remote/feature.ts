import type { Feature, PartTypes } from "../../app/feature";
import { RemoteView } from ".";
import { createRemoteCommands, type RemoteCommands, type RemoteEvents } from "./commands";
import { REMOTE_OFF, type RemoteStatus } from "./remoteView";
import { REMOTE_SETTINGS, type RemoteMembers } from "./settings";

export interface RemoteState {
  /** The main window's server, as the Remote screen view shows it. */
  remoteStatus: RemoteStatus;
  /** The remote page's link to the PC: null before the first answer. */
  remoteLink: null | "ok" | "lost";
  /** The remote page holds a token and polls. */
  remoteSignedIn: boolean;
}

export const REMOTE: Feature<RemoteState, RemoteCommands, RemoteMembers, RemoteEvents> = {
  view: { id: "remote", label: "Remote screen", component: RemoteView, rail: true },
  slice: { initial: () => ({ remoteStatus: REMOTE_OFF, remoteLink: null, remoteSignedIn: false }), mirrored: [] },
  commands: createRemoteCommands,
  settings: REMOTE_SETTINGS,
};

declare module "../../app/joined" {
  interface Parts {
    remote: PartTypes<typeof REMOTE>;
  }
}
