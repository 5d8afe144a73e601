// @ts-check
// Numbers as dsltool prints them: printf("%.Nf") rounds the double's exact value to N
// decimals, a tie to the even last digit. (Number.prototype.toFixed rounds a tie up, so
// that 0.03125 would show as 0.0313 where dsltool prints 0.0312.)

const EXPONENT_BITS = 0x7ff;
const FRACTION_BITS = 52;
const HIDDEN_BIT = 1n << 52n;
const EXPONENT_BIAS = 1075; // 1023, and the 52 fraction bits taken as a whole number

/**
 * value with digits decimals (0 to 20), as C's printf("%.*f", digits, value) gives it.
 * @param {number} value
 * @param {number} digits
 */
export function formatFixed(value, digits) {
  if (!Number.isFinite(value)) return Number.isNaN(value) ? "nan" : value > 0 ? "inf" : "-inf";
  // The double as mantissa * 2^exponent, both whole numbers.
  const bits = new DataView(new ArrayBuffer(8));
  bits.setFloat64(0, value);
  const word = bits.getBigUint64(0);
  const negative = (word >> 63n) === 1n;
  const biased = Number((word >> BigInt(FRACTION_BITS)) & BigInt(EXPONENT_BITS));
  const fraction = word & (HIDDEN_BIT - 1n);
  const mantissa = biased === 0 ? fraction : fraction | HIDDEN_BIT;
  const exponent = (biased === 0 ? 1 : biased) - EXPONENT_BIAS;
  // value * 10^digits = numerator / denominator exactly; rounded to the nearest whole
  // number, a tie to the even one.
  const scale = 10n ** BigInt(digits);
  const numerator = exponent >= 0 ? mantissa * scale << BigInt(exponent) : mantissa * scale;
  const denominator = exponent >= 0 ? 1n : 1n << BigInt(-exponent);
  let whole = numerator / denominator;
  const twice = 2n * (numerator - whole * denominator);
  if (twice > denominator || (twice === denominator && whole % 2n === 1n)) whole += 1n;
  const text = whole.toString().padStart(digits + 1, "0");
  const point = text.length - digits;
  return `${negative ? "-" : ""}${text.slice(0, point)}${digits > 0 ? `.${text.slice(point)}` : ""}`;
}
