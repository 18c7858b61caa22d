// The remote-screen server.

import { createInvoke, type Json, type Transport } from "../../app/call";

export interface RemoteEvents {
  "remote-in": Json;
}

export interface RemoteCommands {
  remoteActive(): Promise<boolean>;
  remotePush(json: string): Promise<null>;
  remoteStart(port: number, pin: string): Promise<string>;
  remoteStop(): Promise<null>;
}

export function createRemoteCommands(transport: Transport): RemoteCommands {
  const inv = createInvoke(transport);
  return {
    remoteActive: () => inv("remote_active"),
    remotePush: (json) => inv("remote_push", { json }),
    remoteStart: (port, pin) => inv("remote_start", { port, pin }),
    remoteStop: () => inv("remote_stop"),
  };
}
