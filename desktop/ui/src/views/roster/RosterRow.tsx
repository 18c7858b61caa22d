// The roster's need chip and SNR colour, shared by the roster and the Stations Heard panel.
import { NEED_LABEL, type Need } from "./roster";

export function NeedChip({ need, known }: { need: Need | null; known: boolean }) {
  if (!known) return <span className="need-none">·</span>;
  if (need === null) return null;
  return (
    <span className="need-chip" data-need={need}>
      {NEED_LABEL[need]}
    </span>
  );
}

export function snrTone(snr: number): string | undefined {
  if (snr >= 0) return "good";
  if (snr <= -20) return "weak";
  return undefined;
}
