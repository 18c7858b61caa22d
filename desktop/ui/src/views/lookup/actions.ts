// The store's work for the online services: a login test per service, the health list's
// "Check now", and PSK Reporter's reports with their fetch policy.

import { errorText } from "../../app/call";
import type { ActionContext } from "../../app/feature";
import { createLookup, type LookupCallsign } from "./lookup";
import { pskIsFresh, pskSinceS } from "./psk";
import { SERVICE_IDS, isSetUp, loginOf, loginSig, type ServiceId } from "./serviceStatus";

export interface ServicesActions {
  /** Tests the login with the values given (saved or not); the answer lands in svcStatus. */
  testService(service: ServiceId, a: string, b: string): Promise<boolean>;
  /** Tests every service that is set up, asks PSK Reporter again, then the idle cluster nodes. */
  checkServices(): Promise<void>;
  /** Asks PSK Reporter for the window unless an answer that covers it is under 4 minutes old. */
  fetchPsk(minutes?: number): Promise<void>;
  /** Who the call is, from the lookups switched on; each page keeps its own answers. */
  lookupCallsign: LookupCallsign;
}

export function createServicesActions({ store, bridge, page }: ActionContext): ServicesActions {
  async function testService(service: ServiceId, a: string, b: string): Promise<boolean> {
    const sig = loginSig(a, b);
    let ok: boolean;
    let msg: string;
    try {
      msg = await bridge.svcTest(service, a.trim(), b);
      ok = true;
    } catch (err) {
      msg = errorText(err);
      ok = false;
    }
    store.set((s) => ({ svcStatus: { ...s.svcStatus, [service]: { sig, ok, msg, at: Date.now() } } }));
    return ok;
  }

  async function fetchPsk(minutes = 60): Promise<void> {
    const s = store.get();
    if (!s.settings.services.psk_on) return;
    const sinceS = pskSinceS(minutes);
    if (pskIsFresh(s.psk, sinceS, Date.now())) return;
    try {
      const reports = await bridge.svcPsk(s.settings.station.call.trim(), sinceS);
      store.set({ psk: { at: Date.now(), sinceS, reports, error: null } });
    } catch (err) {
      store.set((now) => ({ psk: { at: Date.now(), sinceS, reports: now.psk?.reports ?? [], error: errorText(err) } }));
    }
  }

  async function checkServices(): Promise<void> {
    const sv = store.get().settings.services;
    const setUp = SERVICE_IDS.filter((id) => isSetUp(sv, id));
    await Promise.all(setUp.map((id) => testService(id, ...loginOf(sv, id))));
    if (store.get().settings.services.psk_on) {
      store.set({ psk: null });
      await fetchPsk();
    }
    page().clusterReconnectIdle();
  }

  const lookupCallsign = createLookup(bridge, () => store.get().settings.services);

  return { testService, checkServices, fetchPsk, lookupCallsign };
}
