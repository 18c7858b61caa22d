// Sending a ticket and its attachments, or saving them as a package: the order of the steps and
// what a failed step leaves behind, apart from the form's markup.

import { errorText } from "../../app/call";
import { SupportCallError, type SupportCommands } from "./commands";
import type { Picture } from "./picture";

export interface Attachments {
  screenshot: boolean;
  logs: boolean;
  crash: boolean;
  diagnostics: boolean;
}

export interface TicketDraft {
  category: string;
  title: string;
  text: string;
  deviceLine: string;
  attach: Attachments;
  picture: Picture | null;
}

/** The texts that are built when a step needs them. */
export interface TicketTexts {
  debugLog(): Promise<string>;
  crashLog(): Promise<string>;
  diagnostics(): Promise<string>;
}

export interface SendSteps extends TicketTexts {
  create(category: string, subject: string, body: string, deviceInfo: string): Promise<number>;
  uploadScreenshot(id: number, name: string, mime: string, dataB64: string): Promise<void>;
  uploadLog(id: number, uiText: string): Promise<void>;
  uploadText(id: number, name: string, text: string): Promise<void>;
  progress(text: string | null): void;
  /** Called once the ticket exists, before its attachments go. */
  created(id: number): void;
}

export function asSupportError(e: unknown, offline: boolean): SupportCallError {
  return e instanceof SupportCallError ? e : new SupportCallError(errorText(e), offline);
}

/**
 * Creates the ticket unless `existing` names it, then uploads every switched-on attachment; a
 * failed upload is listed and the next one still goes. A failed creation throws a SupportCallError.
 */
export interface UploadFailure {
  attachment: keyof Attachments;
  text: string;
}

export async function sendTicket(draft: TicketDraft, existing: number | null, steps: SendSteps): Promise<{ id: number; failures: UploadFailure[] }> {
  let id = existing;
  if (id === null) {
    steps.progress("Sending your ticket…");
    try {
      id = await steps.create(draft.category, draft.title.trim(), draft.text.trim(), draft.deviceLine);
    } catch (e) {
      steps.progress(null);
      throw asSupportError(e, true);
    }
    steps.created(id);
  }
  const ticket = id;
  const failures: UploadFailure[] = [];
  const upload = async (attachment: keyof Attachments, on: boolean, progress: string, label: string, run: () => Promise<void>) => {
    if (!on) return;
    steps.progress(progress);
    try {
      await run();
    } catch (e) {
      failures.push({ attachment, text: `${label} (${errorText(e)})` });
    }
  };
  const { attach, picture } = draft;
  await upload("screenshot", attach.screenshot && picture !== null, "Uploading the screenshot…", "screenshot", () =>
    steps.uploadScreenshot(ticket, picture!.name, picture!.mime, picture!.b64),
  );
  await upload("logs", attach.logs, "Uploading the logs…", "logs", async () => steps.uploadLog(ticket, await steps.debugLog()));
  await upload("crash", attach.crash, "Uploading the crash log…", "crash log", async () => steps.uploadText(ticket, "crash-log.txt", await steps.crashLog()));
  await upload("diagnostics", attach.diagnostics, "Uploading the diagnostics…", "diagnostics", async () =>
    steps.uploadText(ticket, "diagnostics.txt", await steps.diagnostics()),
  );
  steps.progress(null);
  return { id: ticket, failures };
}

export function failuresText(id: number, failures: UploadFailure[]): string {
  return `Ticket #${id} was sent, but ${failures.map((f) => f.text).join(" and ")} did not upload.`;
}

/** A retry sends again only what failed: the ticket already holds the rest, and a second copy
 *  would only fill its few file places. */
export function retryAttachments(failures: UploadFailure[]): Attachments {
  const failed = (a: keyof Attachments) => failures.some((f) => f.attachment === a);
  return { screenshot: failed("screenshot"), logs: failed("logs"), crash: failed("crash"), diagnostics: failed("diagnostics") };
}

export interface SaveSteps extends TicketTexts {
  save: SupportCommands["supportSavePackage"];
}

/** The package's arguments: switched-off parts go as empty texts or are left out. */
export async function savePackage(draft: TicketDraft, steps: SaveSteps): Promise<string> {
  const { attach, picture } = draft;
  const extra: [string, string][] = [];
  if (attach.crash) extra.push(["crash-log.txt", await steps.crashLog()]);
  if (attach.diagnostics) extra.push(["diagnostics.txt", await steps.diagnostics()]);
  const uiText = attach.logs ? await steps.debugLog() : "";
  const shot = attach.screenshot && picture ? picture : null;
  return steps.save(draft.category, draft.title.trim(), draft.text.trim(), draft.deviceLine, uiText, shot?.name ?? "", shot?.b64 ?? "", extra);
}
