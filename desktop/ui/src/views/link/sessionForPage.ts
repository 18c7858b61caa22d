// One link session per page, made the first time the view opens and kept while the page lives.

import type { Page } from "../../frame/pageContext";
import { createLinkSession, type LinkSession } from "./linkSession";
import { fromBase64 } from "./picture";
import { jpegUrl } from "./pictureEncode";

const sessions = new WeakMap<Page["store"], LinkSession>();

function browserStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function linkSessionFor(page: Page): LinkSession {
  let session = sessions.get(page.store);
  if (!session) {
    const { actions } = page;
    session = createLinkSession({
      bridge: page.bridge,
      app: page.store,
      reception: { stop: () => actions.stopReception(), start: () => actions.startReception() },
      storage: browserStorage(),
      pictureUrl: (b64) => jpegUrl(fromBase64(b64)),
    });
    sessions.set(page.store, session);
  }
  return session;
}
