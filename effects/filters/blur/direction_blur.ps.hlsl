// 方向ブラー: N weighted texels each way along the step, weights 1 - i² / N².
#define WEIGHT(i, n) (1 - float((i) * (i)) / ((n) * (n)))
#include "line_sum.hlsli"
float4 main(float4 pos : SV_Position) : SV_Target { return targetOutput(lineSum(pos.xy)); }
