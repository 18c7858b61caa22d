// What the flat map and the globe are handed.
import type { LatLon } from "./geo";
import type { Scene } from "./scene";

export interface FitRequest {
  key: string;
  points: LatLon[];
  home: boolean;
}

export interface RendererProps {
  scene: Scene;
  terminator: boolean;
  fit: FitRequest | null;
  focus: { key: string; pos: LatLon } | null;
  onSelect(call: string, freq?: number): void;
  onCall(call: string, grid: string | null, slotMs?: number): void;
}
