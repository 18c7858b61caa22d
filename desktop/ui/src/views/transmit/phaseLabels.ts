// How the contact's phase is shown.
import type { Phase } from "./seqSteps";

export const PHASE_LABELS: Record<Phase, string> = {
  idle: "Idle",
  cq: "Calling CQ",
  calling: "Calling",
  report_sent: "Report sent",
  rreport_sent: "R-report sent",
  final_sent: "Closing",
  done: "Complete",
  aborted: "Aborted",
};

export const PHASE_TONES: Record<Phase, string> = {
  idle: "dim",
  cq: "accent",
  calling: "accent",
  report_sent: "purple",
  rreport_sent: "purple",
  final_sent: "purple",
  done: "ok",
  aborted: "bad",
};

/** The message list's current row: the one sent next, else the first of the same shape. */
export function matchMessage(rows: readonly string[], tx: string | null): number {
  if (tx === null) return -1;
  const exact = rows.indexOf(tx);
  if (exact >= 0) return exact;
  const shape = (text: string) =>
    text
      .split(" ")
      .map((w) => (/^R[+-]?[0-9]{1,4}$/.test(w) ? "<R#>" : /^[+-]?[0-9]{1,4}$/.test(w) ? "<#>" : w))
      .join(" ");
  return rows.findIndex((r) => r !== "" && shape(r) === shape(tx));
}
