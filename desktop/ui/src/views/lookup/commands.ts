// The online QSL and lookup services.
import type { QsoDto } from "../log/commands";

import { createInvoke, given, type Json, type JsonObject, type Transport } from "../../app/call";

export interface SolarData {
  updated: string | null;
  flux: number | null;
  a_index: number | null;
  k_index: number | null;
  sunspots: number | null;
  bands: { name: string; day: string | null; night: string | null }[];
}

export interface ServicesEvents {
  "qrz-fetch": Json;
  "qrz-fetch-note": Json;
}

export interface ServicesCommands {
  svcConfirmed(source: string, a: string, b: string, since?: string | null): Promise<JsonObject[]>;
  svcPsk(call: string, sinceS: number): Promise<JsonObject[]>;
  svcQrzCount(key: string): Promise<number>;
  svcQrzFetchAll(key: string): Promise<string>;
  svcQrzLookup(username: string, password: string, call: string): Promise<JsonObject>;
  svcSolar(): Promise<SolarData>;
  svcTest(service: string, a: string, b: string): Promise<string>;
  /** The back end reads the service's key from the credential store. */
  svcUpload(target: string, qso: QsoDto): Promise<string>;
}

export function createServicesCommands(transport: Transport): ServicesCommands {
  const inv = createInvoke(transport);
  return {
    svcConfirmed: (source, a, b, since) => inv("svc_confirmed", { source, a, b, since: given(since) }),
    svcPsk: (call, sinceS) => inv("svc_psk", { call, sinceS }),
    svcQrzCount: (key) => inv("svc_qrz_count", { key }),
    svcQrzFetchAll: (key) => inv("svc_qrz_fetch_all", { key }),
    svcQrzLookup: (username, password, call) => inv("svc_qrz_lookup", { username, password, call }),
    svcSolar: () => inv("svc_solar"),
    svcTest: (service, a, b) => inv("svc_test", { service, a, b }),
    svcUpload: (target, qso) => inv("svc_upload", { target, qso }),
  };
}
