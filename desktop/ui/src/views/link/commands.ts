// WYR-Link, the data link.

import { createInvoke, type Json, type JsonObject, type Transport } from "../../app/call";

/** The data link's records are read by the link's own rules. */
export type LinkCmd = JsonObject & { kind: string };

export type LinkStartOpts = JsonObject;

export interface LinkEvents {
  "link-ui": Json;
  "link-level": Json;
  "link-status": Json;
  "link-tx": Json;
}

export interface LinkCommands {
  linkCmd(cmd: LinkCmd): Promise<null>;
  linkRunning(): Promise<boolean>;
  linkStart(opts: LinkStartOpts): Promise<null>;
  linkStop(): Promise<null>;
}

export function createLinkCommands(transport: Transport): LinkCommands {
  const inv = createInvoke(transport);
  return {
    linkCmd: (cmd) => inv("link_cmd", { cmd }),
    linkRunning: () => inv("link_running"),
    linkStart: (opts) => inv("link_start", { opts }),
    linkStop: () => inv("link_stop"),
  };
}
