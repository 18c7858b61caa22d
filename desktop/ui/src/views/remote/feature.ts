import type { Empty, Feature, PartTypes } from "../../app/feature";
import { RemoteView } from ".";
import { createRemoteCommands, type RemoteCommands, type RemoteEvents } from "./commands";
import { REMOTE_SETTINGS, type RemoteMembers } from "./settings";

export const REMOTE: Feature<Empty, RemoteCommands, RemoteMembers, RemoteEvents> = {
  view: { id: "remote", label: "Remote screen", component: RemoteView, rail: true },
  commands: createRemoteCommands,
  settings: REMOTE_SETTINGS,
};

declare module "../../app/joined" {
  interface Parts {
    remote: PartTypes<typeof REMOTE>;
  }
}
