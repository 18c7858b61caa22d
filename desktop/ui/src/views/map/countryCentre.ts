// Where a call's country is on the map: the middle of its DXCC entity. Cluster spots carry no
// locator, so this is the best place the map has for them.

import { dxccOf } from "../log/dxcc/dxcc";
import TABLE from "./countryCentres.json";
import type { LatLon } from "./geo";

const CENTRES = new Map(Object.entries(TABLE.centres as Record<string, number[]>).map(([name, [lat, lon]]) => [name, { lat, lon }]));

/** The middle of a DXCC entity, by the name the country lookup gives, or null. */
export const entityCentre = (entity: string | null | undefined): LatLon | null => (entity ? (CENTRES.get(entity) ?? null) : null);

/** The middle of the call's DXCC entity, or null when the call has none. */
export const countryCentre = (call: string | null | undefined): LatLon | null => entityCentre(dxccOf(call));
