// FX_PostColor: the final colour pass, from the merged HDR scene (input 0:
// colour, linear depth in alpha as view depth over the far plane) to the
// back buffer. Its variants add, in this order:
//
// POST_NEW_DEPTH_OF_FIELD: the blurred far field (Sampler_NewDofFarV1x)
//   mixed in by the texel's own far circle of confusion, worked out from
//   its depth as the prepare pass does it, at most the far field's own
//   (its alpha: none where the field holds nothing), then the blurred near field
//   (Sampler_NewDofNearV) over it by its spread coverage, doubled so that
//   a near object's blurred edge covers what lies behind it
//   (POST_NEW_DEPTH_OF_FIELD_MC_LEGACY: the coverage as it is, the older
//   blend). The quality bits pick the blur targets' sizes, not this blend.
// POST_BOKEH: the bokeh sprites (Sampler_Bokeh) added.
// POST_RADIAL_BLUR: the radially blurred scene (input 1) mixed in by
//   saturate((r - sRadialBlurInRadius) * sRadialBlurInvDeltaRadius) *
//   sRadialBlurIntensity, r the distance from the centre (1 at the middle
//   of an edge), tinted towards sRadialBlurTint.rgb by its alpha.
// POST_TONEMAP: with sTonemapParams p (the white and black points f, e):
//   plain: (x - e) / (f - e), as p.w x + p.x;
//   POST_TONEMAP_INTENSITY: the Reinhard curve o (x - e) / (x + t) through
//     0 at e and 1 at f, t the inverse intensity, as (p.x x + p.y) / (x + p.w);
//   POST_TONEMAP_FILMIC: the ACES filmic fit
//     A(x) = x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14)
//     normalised to 1 at the white point: A(x) / A(sTonemapWhitePoint).
// POST_TONEMAP_RGB: the filmic fit per channel with the channel's white
//   point (sTonemapRGBWhitePoint), in place of the shared curve when both
//   are on.
// POST_LEVELS: pow(saturate(x sLevelScalar + sLevelAdder), sLevelIntensity).
// POST_VIGNETTE_TINT: the colour mixed towards sVignetteTint.rgb by
//   v * sVignetteTint.a, v = saturate((r - sVignetteStart) / sVignetteRange)
//   raised to sVignetteFalloff (1 when that is 0).
// Without any variant the colour passes unchanged; alpha is 1.
QV_PARAMETER_BLOCK(BufferPost, 3);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef POST_RADIAL_BLUR
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
#endif
#ifdef POST_NEW_DEPTH_OF_FIELD
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_NewDofNearV;
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_NewDofFarV1x;
#endif
#ifdef POST_BOKEH
layout(binding = QV_SRV(4)) uniform sampler2D Sampler_Bokeh;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

vec3 Filmic(vec3 x) { return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14); }

// The distance from the screen centre: 1 at the middle of an edge.
float CentreDistance() { return length(vTexCoord - vec2(0.5)) * 2.0; }

void main() {
    vec4 source = texture(Sampler_sPostInput0, vTexCoord);
    vec3 color = source.rgb;

#ifdef POST_NEW_DEPTH_OF_FIELD
    float farCoc = clamp((source.a - sDepthOfFieldFar) * sDepthOfFieldFarRamp, 0.0, 1.0) *
                   clamp(sDepthOfFieldFarMax, 0.0, 1.0);
    vec4 farField = texture(Sampler_NewDofFarV1x, vTexCoord);
    color = mix(color, farField.rgb, min(farCoc, clamp(farField.a, 0.0, 1.0)));
    vec4 nearField = texture(Sampler_NewDofNearV, vTexCoord);
#ifdef POST_NEW_DEPTH_OF_FIELD_MC_LEGACY
    float nearAmount = clamp(nearField.a, 0.0, 1.0);
#else
    float nearAmount = clamp(nearField.a * 2.0, 0.0, 1.0);
#endif
    color = mix(color, nearField.rgb, nearAmount);
#endif

#ifdef POST_BOKEH
    color += texture(Sampler_Bokeh, vTexCoord).rgb;
#endif

#ifdef POST_RADIAL_BLUR
    vec3 blurred = texture(Sampler_sPostInput1, vTexCoord).rgb;
    blurred = mix(blurred, blurred * sRadialBlurTint.rgb, clamp(sRadialBlurTint.a, 0.0, 1.0));
    float radial = clamp((CentreDistance() - sRadialBlurInRadius) * sRadialBlurInvDeltaRadius, 0.0, 1.0) *
                   sRadialBlurIntensity;
    color = mix(color, blurred, clamp(radial, 0.0, 1.0));
#endif

#if defined(POST_TONEMAP) && !defined(POST_TONEMAP_RGB)
    color = max(color, vec3(0.0));
#if defined(POST_TONEMAP_FILMIC)
    color = Filmic(color) / Filmic(vec3(max(sTonemapWhitePoint, 1e-4)));
#elif defined(POST_TONEMAP_INTENSITY)
    color = max(color * sTonemapParams.x + sTonemapParams.y, vec3(0.0)) / (color + sTonemapParams.w);
#else
    color = color * sTonemapParams.w + sTonemapParams.x;
#endif
    color = clamp(color, 0.0, 1.0);
#endif
#ifdef POST_TONEMAP_RGB
    color = max(color, vec3(0.0));
    color = clamp(Filmic(color) / Filmic(max(sTonemapRGBWhitePoint, vec3(1e-4))), 0.0, 1.0);
#endif

#ifdef POST_LEVELS
    color = pow(clamp(color * sLevelScalar + sLevelAdder, 0.0, 1.0), vec3(sLevelIntensity));
#endif

#ifdef POST_VIGNETTE_TINT
    float vignette = clamp((CentreDistance() - sVignetteStart) / max(sVignetteRange, 1e-4), 0.0, 1.0);
    vignette = pow(vignette, sVignetteFalloff > 0.0 ? sVignetteFalloff : 1.0);
    color = mix(color, sVignetteTint.rgb, vignette * clamp(sVignetteTint.a, 0.0, 1.0));
#endif

    outColor = vec4(color, 1.0);
}
