import { Room } from "../Room";

export function MapView() {
  return <Room id="map" title="Maps" later="The maps will show the stations you hear and work, with the grey line" />;
}
