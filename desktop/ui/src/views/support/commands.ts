// The support desk's tickets and packages.

import { createInvoke, errorText, failureValue, type Invoke, isMessageObject, type JsonObject, nothing, type Transport } from "../../app/call";

/** The failure of a support-desk ticket command. */
export class SupportCallError extends Error {
  constructor(
    message: string,
    readonly offline: boolean,
  ) {
    super(message);
    this.name = "SupportCallError";
  }
}

export function toSupportError(reason: unknown): SupportCallError {
  const value = failureValue(reason);
  if (!isMessageObject(value)) return new SupportCallError(errorText(value), false);
  return new SupportCallError(String(value.message), Boolean(value.offline));
}

export interface SupportCommands {
  supportCreate(category: string, subject: string, body: string, deviceInfo: string): Promise<number>;
  supportGet(id: number): Promise<JsonObject>;
  /** The tickets of this installation; an empty list when the answer has none. */
  supportList(): Promise<JsonObject[]>;
  supportLogPreview(uiText: string): Promise<string>;
  supportPaired(): Promise<boolean>;
  supportReply(id: number, body: string): Promise<void>;
  supportSavePackage(
    category: string,
    subject: string,
    body: string,
    deviceInfo: string,
    uiText: string,
    shotName: string,
    shotB64: string,
    extra: [string, string][],
  ): Promise<string>;
  supportUploadLog(id: number, uiText: string): Promise<void>;
  supportUploadScreenshot(id: number, name: string, mime: string, dataB64: string): Promise<void>;
  supportUploadText(id: number, name: string, text: string): Promise<void>;
}

export function createSupportCommands(transport: Transport): SupportCommands {
  const inv = createInvoke(transport);
  const sup: Invoke = (cmd, ...args) => inv(cmd, ...args).catch((e: unknown) => Promise.reject(toSupportError(e)));
  return {
    supportCreate: (category, subject, body, deviceInfo) => sup("support_create", { category, subject, body, deviceInfo }),
    supportGet: (id) => sup("support_get", { id }),
    supportList: () =>
      sup("support_list").then((answer) => answer?.tickets ?? []),
    supportLogPreview: (uiText) => inv("support_log_preview", { uiText }),
    supportPaired: () => inv("support_paired"),
    supportReply: (id, body) => sup("support_reply", { id, body }).then(nothing),
    supportSavePackage: (category, subject, body, deviceInfo, uiText, shotName, shotB64, extra) =>
      inv("support_save_package", { category, subject, body, deviceInfo, uiText, shotName, shotB64, extra }),
    supportUploadLog: (id, uiText) => sup("support_upload_log", { id, uiText }).then(nothing),
    supportUploadScreenshot: (id, name, mime, dataB64) =>
      sup("support_upload_screenshot", { id, name, mime, dataB64 }).then(nothing),
    supportUploadText: (id, name, text) => sup("support_upload_text", { id, name, text }).then(nothing),
  };
}
