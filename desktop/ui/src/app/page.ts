// The page's one set of parts: which kind of window this is, its store and operations, the
// settings' saving, the close confirmation, the pop-outs and the mirror, wired together once.

import { createActions } from "./actions";
import { guardShellReload, watchConnection } from "./bridge";
import { appBridge, appTransport, isRemotePage } from "./commands";
import type { Page, PageKind } from "../frame/pageContext";
import { slotLengthMs } from "./frame";
import { broadcastMirrorChannel, pageIdentity, shellMirrorChannel, startMainMirror, startPopoutMirror } from "./mirror";
import { installNotificationHook } from "./notificationHook";
import { createPopouts, isPopoutName, LAYOUT_AUTO_KEY } from "./popouts";
import {
  createCloseConfirmation,
  createPageLog,
  guardedReload,
  installPageDiagnostics,
  reloadAllowed,
  startBlankCheck,
  startHealthLine,
} from "./screenHealth";
import { createSettingsPersistence } from "./settingsPersistence";
import { createSkipper, startMainWindow } from "./startup";
import { createEventHandlers, frameParts, initialState } from "./parts";
import { defaultSettings, type Settings } from "./settings";
import { createStore } from "./store";
import { clockConfig } from "../views/clock/settings";
import { startRemotePage } from "../views/remote/remoteClient";
import { startRemoteControl } from "../views/remote/remoteControl";
import { waterfallStore } from "../views/operate/waterfallStore";

export function pageKind(): PageKind {
  const name = new URLSearchParams(window.location.search).get("popout");
  return {
    popout: isPopoutName(name) ? name : null,
    remote: isRemotePage(),
    demo: appBridge().demo,
  };
}

function setPageAttributes(doc: Settings) {
  const root = document.documentElement;
  root.dataset.theme = doc.display.theme;
  root.dataset.lowPower = doc.display.low_power ? "1" : "0";
}

export const WHATS_NEW_SEEN_KEY = "wyr_whatsnew_seen";

let current: Page | null = null;

/** Builds the page's parts and starts the main window or the pop-out mirror; once per load. */
export function startPage(): Page {
  if (current) return current;
  const kind = pageKind();
  const bridge = appBridge();
  const store = createStore(initialState(Date.now(), defaultSettings()));
  const parts = frameParts();
  const log = createPageLog((tag, text) => void bridge.applogWrite(tag, text), Date.now);
  const persistence = createSettingsPersistence({
    report: (message) => actions.toast("error", message),
    onSettled: () => actions.settingsSettled(),
  });
  const mainWindow = kind.popout === null && !kind.remote;
  const clockSkip = createSkipper(log);
  let lastClock = "";

  function applySettings(doc: Settings) {
    setPageAttributes(doc);
    if (!mainWindow || kind.demo) return;
    const clock = clockConfig(doc.clock);
    if (clock.key === lastClock) return;
    lastClock = clock.key;
    void clockSkip.run("timesync_config", () => bridge.timesyncConfig(clock.enabled, clock.server, clock.intervalS)).catch(() => undefined);
  }

  const role = { main: mainWindow, demo: kind.demo };
  const actions = createActions({ store, bridge, role, log, scheduleSave: (doc) => persistence.schedule(doc), applySettings });
  const close = createCloseConfirmation({
    store,
    commands: bridge,
    save: (doc) => persistence.saveNow(doc),
    closeWindow: () => window.close(),
  });
  const reload = () =>
    guardedReload({
      storage: window.sessionStorage,
      now: Date.now,
      reload: () => window.location.reload(),
      busy: () => !reloadAllowed(store),
    });
  guardShellReload(() => reloadAllowed(store));
  if (!kind.demo) watchConnection((connection) => store.set({ connection }));
  const popouts = createPopouts({
    transport: appTransport(),
    demo: kind.demo,
    actions,
    log,
    openBrowserWindow: (url, name, features) => window.open(url, name, features),
    pagePath: window.location.pathname,
    pageHash: window.location.hash,
    storage: window.localStorage,
    store,
    viewIds: parts.viewIds,
  });
  current = { kind, bridge, store, actions, log, persistence, close, popouts, parts, reload };

  document.title = "WYR Decoder";
  installPageDiagnostics(log, mainWindow && !kind.demo);
  startBlankCheck(() => document.getElementById("root"), reload);
  if (kind.remote) {
    startRemotePage(store, actions, setPageAttributes);
    return current;
  }

  const channel = kind.demo ? broadcastMirrorChannel() : shellMirrorChannel(appTransport());
  const identity = pageIdentity();
  if (kind.popout !== null) {
    startPopoutMirror(store, actions, channel, identity, {
      onPatch: (state) => {
        setPageAttributes(state.settings);
        store.set({ slotMs: slotLengthMs(state.settings.mode) });
      },
    });
  } else if (!kind.remote) {
    installNotificationHook(window, actions.notify);
    startMainMirror(store, actions, channel, identity);
    if (!kind.demo) {
      startHealthLine(log, store);
      // The remote screen's server follows the settings once they are loaded.
      startRemoteControl({ store, actions, bridge, rows: waterfallStore });
    }
    void startMainWindow({
      bridge,
      store,
      actions,
      persistence,
      log,
      applySettings,
      handlers: createEventHandlers({ store, actions, closeRequested: close.requested }),
      whatsNewSeen: () => window.localStorage.getItem(WHATS_NEW_SEEN_KEY),
    }).then(() => {
      if (window.localStorage.getItem(LAYOUT_AUTO_KEY) === "1" && popouts.savedLayout()) void popouts.restoreLayout();
    });
  }
  return current;
}
