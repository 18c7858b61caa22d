// The front end's one road to the back end: a typed method per back-end command (each feature
// brings its own), the event subscription and the native dialogs, over the page's WebSocket or,
// when the page was opened without a launch token, over the browser demonstration twin.

import * as page from "./bridge";
import type { Transport } from "./call";
import { createDemoTransport } from "./demoBridge";
import { createDialogs } from "./dialogs";
import { subscribeEvents } from "./events";
import type { AppBridge } from "./feature";
import { createCommands } from "./parts";

export function createAppBridge(transport: Transport, demo: boolean): AppBridge {
  const commands = createCommands(transport);
  return {
    ...commands,
    ...createDialogs(transport),
    demo,
    subscribe: (handlers) => subscribeEvents(transport, commands, handlers),
    listen: (event, fn) => transport.listen(event, fn as (payload: unknown) => void),
  };
}

/** The program opens its page with the launch token in the address's fragment; a plain browser has none. */
export function hasLaunchToken(hash: string): boolean {
  return Boolean(new URLSearchParams(hash.replace(/^#/, "")).get("token"));
}

let pageTransport: Transport | null = null;
let pageBridge: AppBridge | null = null;

/** The remote screen's page: the remote server marks it, and a browser elsewhere holds no launch token. */
export function isRemotePage(): boolean {
  return Boolean((window as { __QV_REMOTE__?: unknown }).__QV_REMOTE__) && !hasLaunchToken(window.location.hash);
}

function isDemoPage(): boolean {
  return !hasLaunchToken(window.location.hash) && !isRemotePage();
}

// The remote page reaches the PC only through its own requests to the remote server; a view's
// command there goes nowhere.
const remotePageTransport: Transport = {
  invoke: () => Promise.reject(new Error("On the remote screen the PC runs this.")),
  listen: () => () => undefined,
};

/** The page's connection: the program's WebSocket when the page carries the launch token, none on
 *  the remote page, else the twin. */
export function appTransport(): Transport {
  if (pageTransport === null) {
    if (isRemotePage()) pageTransport = remotePageTransport;
    else pageTransport = isDemoPage() ? createDemoTransport() : { invoke: page.invoke, listen: page.listen };
  }
  return pageTransport;
}

/** The page's bridge, over the page's connection. */
export function appBridge(): AppBridge {
  if (pageBridge === null) pageBridge = createAppBridge(appTransport(), isDemoPage());
  return pageBridge;
}
