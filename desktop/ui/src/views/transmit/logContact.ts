// Logging a contact: the duplicate guard, the QSO database first and the running ADIF log second
// (each retried a few times), then the worked bookkeeping and the fan-out to the online logbook,
// other programs and the upload services, none of which can hold the others up.

import type { ToastKind } from "../../app/frame";
import { errorText } from "../../app/call";
import { isNotBuilt } from "../../app/commandError";
import type { AppBridge } from "../../app/feature";
import type { AppStore } from "../../app/store";
import { dxccOf } from "../log/dxcc/dxcc";
import type { LogInput, LogOptions } from "./logInput";
import { isDuplicate, localQso, loggedQso, qsoDto, type LocalQso } from "./logRecord";

const WRITE_RETRY_MS = [2000, 8000];

type LogBridge = Pick<AppBridge, "qsoAdd" | "qsoAdifRecord" | "logQso" | "wyrlogQueue" | "sendQsoLogged" | "svcUpload" | "applogWrite" | "demo">;

export interface LoggerDeps {
  store: AppStore;
  bridge: LogBridge;
  toast(kind: ToastKind, text: string): void;
  /** A line of the sequence log. */
  line(text: string): void;
  notify(title: string, body: string): void;
  /** The worked bookkeeping of a contact that has been written. */
  remember(q: LocalQso): void;
  /** Raises the "qso_logged" alert of a contact that has been written. */
  alertLogged(vars: { call: string; country?: string; band: string }): void;
  sleep?: (ms: number) => Promise<void>;
}

export function createContactLogger(deps: LoggerDeps) {
  const { store, bridge } = deps;
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const writing: LocalQso[] = [];

  /** Runs a write until it succeeds or the retries run out; the first failure is shown. */
  async function durably(what: string, write: () => Promise<unknown>): Promise<{ ok: true; value: unknown } | { ok: false; error: string }> {
    let error = "";
    for (let attempt = 0; attempt <= WRITE_RETRY_MS.length; attempt++) {
      if (attempt > 0) await sleep(WRITE_RETRY_MS[attempt - 1]);
      try {
        return { ok: true, value: await write() };
      } catch (e) {
        error = errorText(e);
        if (attempt === 0) deps.toast("error", `Could not write the ${what}: ${error}`);
      }
    }
    return { ok: false, error };
  }

  /** A call whose failure only matters in the program log. */
  function aside(name: string, call: () => Promise<unknown>) {
    call().catch((e) => {
      if (isNotBuilt(e)) void bridge.applogWrite("ui", `${name}: ${errorText(e)}`);
    });
  }

  function upload(q: LocalQso, target: string, service: string) {
    bridge.svcUpload(target, qsoDto(q)).then(
      (answer) => {
        deps.line(`${q.call} sent to ${service} (${answer})`);
        if (target === "qrz") store.set((s) => ({ qrzPushed: s.qrzPushed + 1 }));
        const s = store.get().settings;
        if (target === "qrz" && s.alerts.qrz_notify) deps.toast("ok", `${service} accepted ${q.call}`);
        if (target === "qrz" && s.alerts.desktop_notify) deps.notify("QRZ Logbook", `${q.call} accepted`);
      },
      (e) => {
        const text = errorText(e);
        const refused = `${service} did not take ${q.call}: ${text}`;
        deps.line(refused);
        if (!isNotBuilt(e)) deps.toast("error", refused);
      },
    );
  }

  function fanOut(q: LocalQso, adif: string, opts: LogOptions) {
    const dto = qsoDto(q);
    if (!bridge.demo) aside("wyrlog_queue", () => bridge.wyrlogQueue(dto));
    if (!opts.fromUdp) aside("send_qso_logged", () => bridge.sendQsoLogged(loggedQso(q, adif)));
    if (bridge.demo) return;
    const svc = store.get().settings.services;
    if (svc.qrz_upload && svc.qrz_key.trim() !== "") upload(q, "qrz", "QRZ Logbook");
    else if (svc.qrz_key.trim() !== "") deps.line(`${q.call} was not sent to QRZ: "Send each logged contact to QRZ" is off in Settings, Online services`);
    if (svc.qslmaster_upload && svc.qslmaster_key.trim() !== "") upload(q, "qslmaster", "QSL Master");
  }

  return async function logQso(input: LogInput, opts: LogOptions = {}): Promise<void> {
    const s = store.get();
    const q = localQso(input, opts, s.settings);
    if (isDuplicate([...s.log, ...writing], q)) {
      deps.line(`${q.call} already logged, not logged again`);
      deps.toast("info", `${q.call} was already logged a moment ago, so it was not logged twice.`);
      return;
    }
    writing.push(q);
    try {
      const db = await durably("QSO log", () => bridge.qsoAdd(qsoDto(q), null));
      const dir = s.settings.reporting.adif_dir.trim();
      // The record comes from the back end's one ADIF writer; the same text goes to the file
      // and to other programs.
      let adif = "";
      const file = await durably("ADIF log", async () => {
        adif = await bridge.qsoAdifRecord(qsoDto(q));
        return bridge.logQso(adif, dir === "" ? null : dir);
      });
      if (!db.ok && !file.ok) {
        deps.line(`${q.call} could not be logged: ${file.error}`);
        return;
      }
      deps.remember(q);
      fanOut(q, adif, opts);
      deps.toast("ok", `Logged ${q.call} (${file.ok ? String(file.value) : "QSO log only"})`);
      deps.alertLogged({ call: q.call, country: dxccOf(q.call) ?? undefined, band: q.band });
    } finally {
      writing.splice(writing.indexOf(q), 1);
    }
  };
}
