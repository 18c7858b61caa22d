// Desktop notifications asked for by any feature become notices inside the window: the web
// view shows none of its own, and a notice beside the decodes is where the operator looks.

import type { Actions } from "./feature";

export function installNotificationHook(target: { Notification?: unknown }, notify: Actions["notify"]): void {
  class InWindowNotification {
    static readonly permission = "granted";
    static requestPermission(): Promise<string> {
      return Promise.resolve("granted");
    }
    onclick: (() => void) | null = null;
    constructor(title: string, options: { body?: string } = {}) {
      notify(title, options.body ?? "");
    }
    close(): void {}
  }
  target.Notification = InWindowNotification;
}
