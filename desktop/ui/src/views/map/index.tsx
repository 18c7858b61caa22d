// The Maps screen: the live map and the session map side by side, either one filling the screen.
import { useState } from "react";
import { usePage } from "../../frame/pageContext";
import { MapPane, type PaneKind } from "./MapPane";
import "./map.css";

export function MapsView() {
  const [alone, setAlone] = useState<PaneKind | null>(null);
  // The view's own pop-out window is the live map.
  if (usePage().kind.popout === "map") return <MapView initial="heard" />;
  const toggle = (kind: PaneKind) => setAlone((a) => (a === kind ? null : kind));
  return (
    <section className="maps-view" data-view="map" aria-label="Maps">
      {alone !== "session" && <MapPane kind="live" expanded={alone === "live"} onExpand={() => toggle("live")} />}
      {alone !== "live" && <MapPane kind="session" expanded={alone === "session"} onExpand={() => toggle("session")} />}
    </section>
  );
}

/** One pane in a pop-out window: "worked" the session map, anything else the live map. */
export function MapView({ initial = "heard" }: { initial?: string }) {
  return (
    <section className="maps-view maps-alone" data-view="map">
      <MapPane kind={initial === "worked" ? "session" : "live"} />
    </section>
  );
}

export const WorkedMapPopout = () => <MapView initial="worked" />;
