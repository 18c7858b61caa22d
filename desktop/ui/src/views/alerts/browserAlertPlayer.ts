// The alert player of the browser demonstration, where there is no back end: the same tones
// through the page's audio, and the text through the browser's own speech.

import type { AlertReq } from "../operate/receiveCommands";

/** Frequency Hz, start s, length s of each built-in sound's tones. */
export const ALERT_TONES: Readonly<Record<string, readonly (readonly [number, number, number])[]>> = {
  ding: [[1046.5, 0, 0.45]],
  chime: [[880, 0, 0.22], [1318.5, 0.18, 0.4]],
  rise: [[660, 0, 0.14], [880, 0.12, 0.14], [1174.7, 0.24, 0.3]],
  fanfare: [[523.3, 0, 0.16], [659.3, 0.14, 0.16], [784, 0.28, 0.16], [1046.5, 0.42, 0.5]],
  blip: [[1000, 0, 0.07]],
  alarm: [[1200, 0, 0.15], [800, 0.15, 0.15], [1200, 0.3, 0.15], [800, 0.45, 0.15]],
};

export function alertGain(volume: number): number {
  return (Math.min(Math.max(volume, 0), 100) / 100) ** 1.5;
}

interface PageAudio {
  AudioContext?: typeof AudioContext;
  speechSynthesis?: SpeechSynthesis;
  SpeechSynthesisUtterance?: typeof SpeechSynthesisUtterance;
}

function playTones(audio: PageAudio, sound: string, gain: number): void {
  const tones = ALERT_TONES[sound];
  if (!tones || !audio.AudioContext) return;
  const ctx = new audio.AudioContext();
  const t0 = ctx.currentTime + 0.02;
  for (const [freq, start, length] of tones) {
    const osc = ctx.createOscillator();
    const level = ctx.createGain();
    osc.frequency.value = freq;
    level.gain.setValueAtTime(0.0001, t0 + start);
    level.gain.exponentialRampToValueAtTime(0.5 * gain + 0.0001, t0 + start + 0.01);
    level.gain.exponentialRampToValueAtTime(0.0001, t0 + start + length);
    osc.connect(level).connect(ctx.destination);
    osc.start(t0 + start);
    osc.stop(t0 + start + length + 0.05);
  }
  setTimeout(() => void ctx.close(), 2500);
}

/** Speaks `text` with the page's speech; false when the page has none. */
export function speakInPage(audio: PageAudio, text: string, volume: number, rate = 0, voice: string | null = null): boolean {
  if (!audio.speechSynthesis || !audio.SpeechSynthesisUtterance) return false;
  const utterance = new audio.SpeechSynthesisUtterance(text);
  utterance.volume = volume;
  utterance.rate = 1 + rate * 0.1;
  const named = voice ? audio.speechSynthesis.getVoices().find((v) => v.name === voice) : undefined;
  if (named) utterance.voice = named;
  audio.speechSynthesis.speak(utterance);
  return true;
}

export function browserAlertPlayer(req: AlertReq, audio: PageAudio = globalThis): void {
  const gain = alertGain(req.volume);
  playTones(audio, req.sound, gain);
  if (req.speak) speakInPage(audio, req.speak, gain, req.rate ?? 0, req.voice ?? null);
}

/** The browser's voice names, for the Alerts page of the demonstration. */
export function browserVoices(audio: PageAudio = globalThis): string[] {
  return audio.speechSynthesis?.getVoices().map((v) => v.name) ?? [];
}
