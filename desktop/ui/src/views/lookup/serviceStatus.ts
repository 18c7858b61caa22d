// Where each online service stands: the login tests' answers (kept per service with the login
// they were made with, so an edited login hides an old answer) and the rows of the integration
// health list.

import type { ClusterHealthLine } from "../cluster/health";
import type { ConfirmSync } from "../log/bookkeeping";
import type { ServicesSettings } from "./settings";
import type { PskState } from "./psk";
import type { SolarData } from "./commands";

export type ServiceId = "qrzxml" | "qrz" | "qslmaster" | "lotw" | "eqsl";

export interface ServiceStatus {
  sig: string;
  ok: boolean;
  msg: string;
  at: number;
}

export type ServiceStatuses = Partial<Record<ServiceId, ServiceStatus>>;

/** The login a status belongs to: the first value trimmed, a NUL, the second as typed. */
export const loginSig = (a: string, b: string) => `${a.trim()}\u0000${b}`;

/** The two values each service's test sends, from the settings. */
export function loginOf(sv: ServicesSettings, service: ServiceId): [string, string] {
  switch (service) {
    case "qrzxml":
      return [sv.qrz_user, sv.qrz_pass];
    case "qrz":
      return [sv.qrz_key, ""];
    case "qslmaster":
      return [sv.qslmaster_key, ""];
    case "lotw":
      return [sv.lotw_user, sv.lotw_pass];
    case "eqsl":
      return [sv.eqsl_user, sv.eqsl_pass];
  }
}

export const SERVICE_IDS: readonly ServiceId[] = ["qrzxml", "qrz", "qslmaster", "lotw", "eqsl"];

/** Whether the service has what its test needs: every value it reads. */
export function isSetUp(sv: ServicesSettings, service: ServiceId): boolean {
  const [a, b] = loginOf(sv, service);
  const needsSecond = service === "qrzxml" || service === "lotw" || service === "eqsl";
  return a.trim() !== "" && (!needsSecond || b !== "");
}

/** The status that still belongs to the values shown, or none. */
export function currentStatus(statuses: ServiceStatuses, service: ServiceId, a: string, b: string): ServiceStatus | undefined {
  const s = statuses[service];
  return s && s.sig === loginSig(a, b) ? s : undefined;
}

export type TestButtonState = "idle" | "testing" | "ok" | "failed";

export const TEST_BUTTON_LABEL: Record<TestButtonState, string> = {
  idle: "Test",
  testing: "Testing…",
  ok: "Connected",
  failed: "Failed, retest",
};

export function testButtonState(status: ServiceStatus | undefined, testing: boolean): TestButtonState {
  if (testing) return "testing";
  if (!status) return "idle";
  return status.ok ? "ok" : "failed";
}

export type HealthRow = ClusterHealthLine;

/** Seconds below 90, minutes below 90 min, else hours. */
export function serviceAge(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 90) return `${s} s ago`;
  if (s < 5400) return `${Math.round(s / 60)} min ago`;
  return `${Math.round(s / 3600)} h ago`;
}

export interface HealthInputs {
  services: ServicesSettings;
  statuses: ServiceStatuses;
  confirmSync: ConfirmSync | null;
  psk: PskState | null;
  solar: SolarData | null;
  now: number;
}

function withStatus(row: HealthRow, status: ServiceStatus | undefined): HealthRow {
  return status ? { label: row.label, tone: status.ok ? "ok" : "bad", text: status.msg } : row;
}

function uploadRow(label: string, key: string, upload: boolean, noKey: string): HealthRow {
  if (key.trim() === "") return { label, tone: "neutral", text: noKey };
  return upload ? { label, tone: "ok", text: "Uploading each QSO" } : { label, tone: "neutral", text: "Key saved, auto upload off" };
}

function confirmationRow(label: string, source: "lotw" | "eqsl", setUp: boolean, sync: ConfirmSync | null, now: number): HealthRow {
  if (!setUp) return { label, tone: "neutral", text: "No login saved" };
  if (sync?.busy) return { label, tone: "warn", text: "Checking…" };
  const error = sync?.errors[source];
  if (error !== undefined) return { label, tone: "bad", text: error };
  const count = sync?.counts[source];
  if (sync && count !== undefined) return { label, tone: "ok", text: `${count} confirmations · ${serviceAge(now - sync.at)}` };
  return { label, tone: "warn", text: "Not checked yet this session" };
}

/** The online services' rows before the cluster's, in the list's order. */
export function serviceRowsBeforeCluster({ services: sv, statuses, confirmSync, now }: HealthInputs): HealthRow[] {
  const status = (service: ServiceId) => currentStatus(statuses, service, ...loginOf(sv, service));
  const qrzLookup: HealthRow = !isSetUp(sv, "qrzxml")
    ? { label: "QRZ lookup", tone: "neutral", text: "No login saved" }
    : sv.qrz_lookup
      ? { label: "QRZ lookup", tone: "ok", text: `On for ${sv.qrz_user}` }
      : { label: "QRZ lookup", tone: "neutral", text: "Set up but switched off" };
  return [
    withStatus(qrzLookup, status("qrzxml")),
    withStatus(uploadRow("QRZ Logbook", sv.qrz_key, sv.qrz_upload, "No API key"), status("qrz")),
    withStatus(uploadRow("QSL Master", sv.qslmaster_key, sv.qslmaster_upload, "No key"), status("qslmaster")),
    withStatus(confirmationRow("LoTW", "lotw", isSetUp(sv, "lotw"), confirmSync, now), status("lotw")),
    withStatus(confirmationRow("eQSL", "eqsl", isSetUp(sv, "eqsl"), confirmSync, now), status("eqsl")),
  ];
}

/** The rows after the cluster's: PSK Reporter and the solar data. */
export function serviceRowsAfterCluster({ services: sv, psk, solar, now }: HealthInputs): HealthRow[] {
  const label = "PSK Reporter";
  const pskRow: HealthRow = !sv.psk_on
    ? { label, tone: "neutral", text: "Off" }
    : !psk
      ? { label, tone: "neutral", text: "Not asked yet" }
      : psk.error !== null
        ? { label, tone: "bad", text: psk.error }
        : { label, tone: "ok", text: `${psk.reports.length} reports · ${serviceAge(now - psk.at)}` };
  const solarRow: HealthRow =
    solar && solar.flux !== null
      ? { label: "Solar data", tone: "ok", text: `SFI ${solar.flux}${solar.k_index !== null ? ` · K ${solar.k_index}` : ""}` }
      : { label: "Solar data", tone: "warn", text: "No data yet" };
  return [pskRow, solarRow];
}

/** The strip pill: "Services", and how many rows are bad. */
export function servicesPillText(rows: readonly { tone: string }[]): string {
  const bad = rows.filter((r) => r.tone === "bad").length;
  return bad === 0 ? "Services" : `Services · ${bad} ${bad === 1 ? "problem" : "problems"}`;
}
