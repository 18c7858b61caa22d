import { Room } from "../Room";

export function MapView() {
  return <Room id="map" title="Maps" />;
}
