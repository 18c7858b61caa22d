// WYR Remote, the phone companion: its account and the paired phones.

import { createInvoke, errorText, failureValue, type Invoke, given, isMessageObject, type Json, type JsonObject, type Transport } from "../../app/call";

export interface WyrAppSnapshot {
  enabled: boolean;
  state: string;
  detail: string;
  connected: boolean;
  phone_online: boolean;
  controller: string | null;
  controller_name: string | null;
  paired: JsonObject[];
  armed: boolean;
  allow_tx: boolean;
  max_arm_secs: number;
  pairing_open: boolean;
}

// What the page shows before the back end has said anything.
export const DEFAULT_SNAPSHOT: WyrAppSnapshot = {
  enabled: false,
  state: "off",
  detail: "",
  connected: false,
  phone_online: false,
  controller: null,
  controller_name: null,
  paired: [],
  armed: false,
  allow_tx: false,
  max_arm_secs: 300,
  pairing_open: false,
};

/** The failure of an account command: lets the view tell a missing connection from the service's answer. */
export class AccountCallError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: string | null,
    readonly offline: boolean,
  ) {
    super(message);
    this.name = "AccountCallError";
  }
}

export function toAccountError(reason: unknown): AccountCallError {
  const value = failureValue(reason);
  if (!isMessageObject(value)) return new AccountCallError(errorText(value), 0, null, true);
  return new AccountCallError(
    String(value.message),
    typeof value.status === "number" ? value.status : 0,
    value.code === undefined || value.code === null ? null : typeof value.code === "string" ? value.code : JSON.stringify(value.code),
    Boolean(value.offline),
  );
}

export interface PhoneEvents {
  "wyrapp-state": WyrAppSnapshot;
  "wyrapp-cmd": JsonObject;
  "wyrapp-halt": Json;
  "wyrapp-log": Json;
}

export interface PhoneCommands {
  accountEmail(): Promise<string | null>;
  accountLink(email: string, password: string): Promise<string>;
  accountRegister(email: string, password: string, tosVersion: string): Promise<null>;
  accountResend(email: string): Promise<null>;
  accountTos(): Promise<string>;
  accountVerify(email: string, code: string): Promise<null>;
  wyrAck(cmdId: number, ok: boolean, error?: string | null): Promise<null>;
  wyrConfigure(enabled: boolean, allowTx: boolean, maxArmSecs: number, callsign: string): Promise<WyrAppSnapshot>;
  wyrForgetAccount(): Promise<WyrAppSnapshot>;
  wyrLocalHalt(): Promise<null>;
  wyrPairStart(): Promise<{ qr: string; expires_secs: number }>;
  wyrPublish(json: string): Promise<null>;
  wyrState(): Promise<WyrAppSnapshot>;
  wyrUnpair(appDeviceId: string): Promise<WyrAppSnapshot>;
}

export function createPhoneCommands(transport: Transport): PhoneCommands {
  const inv = createInvoke(transport);
  const acc: Invoke = (cmd, ...args) => inv(cmd, ...args).catch((e: unknown) => Promise.reject(toAccountError(e)));
  return {
    accountEmail: () => inv("account_email"),
    accountLink: (email, password) => acc("account_link", { email, password }),
    accountRegister: (email, password, tosVersion) => acc("account_register", { email, password, tosVersion }),
    accountResend: (email) => acc("account_resend", { email }),
    accountTos: () => acc("account_tos"),
    accountVerify: (email, code) => acc("account_verify", { email, code }),
    wyrAck: (cmdId, ok, error) => inv("wyrapp_ack", { cmdId, ok, error: given(error) }),
    wyrConfigure: (enabled, allowTx, maxArmSecs, callsign) =>
      inv("wyrapp_configure", { enabled, allowTx, maxArmSecs, callsign }),
    wyrForgetAccount: () => inv("wyrapp_forget_account"),
    wyrLocalHalt: () => inv("wyrapp_local_halt"),
    wyrPairStart: () => inv("wyrapp_pair_start"),
    wyrPublish: (json) => inv("wyrapp_publish", { json }),
    wyrState: () => inv("wyrapp_state"),
    wyrUnpair: (appDeviceId) => inv("wyrapp_unpair", { appDeviceId }),
  };
}
