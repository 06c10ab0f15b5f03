// What the serve host answers a fetch of a large text it kept for a page: the text itself, or,
// when the page asks with form=columns, a listing as its columns in a binary body (laid out as
// shell/hosts/serve/listing_columns_body.h says).
export const columnsType = 'application/vnd.korvel.listing-columns';

// The answer's text without its entries, out of such a body (a Buffer).
export function restOfColumns(body) {
  const word = (index) => body.readUInt32LE(index * 4);
  const [count, oddCount, restBytes] = [word(0), word(1), word(2)];
  const at = 24 + count * (3 * 8 + 2 * 4 + 2) + 4 + oddCount * 4;
  return body.subarray(at, at + restBytes).toString('utf8');
}
